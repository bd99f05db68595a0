// The crash-loop message in the interface languages.
#include "shell/crash_message.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace ardeno {

namespace {

// English first: the fallback.
constexpr std::array<CrashMessage, 19> kMessages = {{
    {"en", "Ardeno’s window keeps stopping",
     "Its page stopped unexpectedly several times in a short while, so Ardeno no longer reloads it. Listening has "
     "stopped.",
     "Try again", "Close Ardeno"},
    {"zh", "Ardeno 窗口反复停止", "页面在短时间内多次意外停止，因此 Ardeno 不再重新加载它。收听已停止。", "重试",
     "关闭 Ardeno"},
    {"zh-Hant", "Ardeno 視窗一再停止", "頁面在短時間內多次意外停止，因此 Ardeno 不再重新載入。聆聽已停止。", "再試一次",
     "關閉 Ardeno"},
    {"ja", "Ardeno のウィンドウが繰り返し停止しています",
     "ページが短時間に何度も予期せず停止したため、Ardeno は再読み込みをやめました。聞き取りは停止しています。",
     "もう一度試す", "Ardeno を閉じる"},
    {"ko", "Ardeno 창이 계속 중지됩니다",
     "페이지가 짧은 시간에 여러 번 예기치 않게 중지되어 Ardeno가 더 이상 다시 불러오지 않습니다. 듣기가 "
     "중지되었습니다.",
     "다시 시도", "Ardeno 닫기"},
    {"fr", "La fenêtre d’Ardeno s’arrête sans cesse",
     "Sa page s’est arrêtée de façon inattendue plusieurs fois en peu de temps\u202f; Ardeno ne la recharge donc "
     "plus. L’écoute s’est arrêtée.",
     "Réessayer", "Fermer Ardeno"},
    {"es", "La ventana de Ardeno se sigue deteniendo",
     "Su página se detuvo de forma inesperada varias veces en poco tiempo, así que Ardeno ya no la vuelve a cargar. "
     "La escucha se detuvo.",
     "Reintentar", "Cerrar Ardeno"},
    {"de", "Das Fenster von Ardeno wird immer wieder beendet",
     "Seine Seite wurde in kurzer Zeit mehrmals unerwartet beendet, daher lädt Ardeno sie nicht mehr neu. Das "
     "Zuhören wurde beendet.",
     "Erneut versuchen", "Ardeno schließen"},
    {"ar", "نافذة Ardeno تتوقف باستمرار",
     "توقفت صفحتها بشكل غير متوقع عدة مرات خلال وقت قصير، لذا لم يعد Ardeno يعيد تحميلها. توقف الاستماع.",
     "إعادة المحاولة", "إغلاق Ardeno"},
    {"hi", "Ardeno की विंडो बार-बार रुक रही है",
     "इसका पेज थोड़े समय में कई बार अचानक रुक गया, इसलिए Ardeno अब इसे फिर से लोड नहीं करता। सुनना रुक गया है।", "फिर से कोशिश करें",
     "Ardeno बंद करें"},
    {"pt-BR", "A janela do Ardeno continua parando",
     "A página dela parou inesperadamente várias vezes em pouco tempo, então o Ardeno não a recarrega mais. A escuta "
     "parou.",
     "Tentar novamente", "Fechar o Ardeno"},
    {"it", "La finestra di Ardeno continua a interrompersi",
     "La sua pagina si è interrotta in modo imprevisto più volte in poco tempo, quindi Ardeno non la ricarica più. "
     "L’ascolto si è interrotto.",
     "Riprova", "Chiudi Ardeno"},
    {"ru", "Окно Ardeno постоянно перестаёт работать",
     "Его страница несколько раз за короткое время неожиданно перестала работать, поэтому Ardeno больше не "
     "перезагружает её. Прослушивание остановлено.",
     "Повторить", "Закрыть Ardeno"},
    {"tr", "Ardeno penceresi durmaya devam ediyor",
     "Sayfası kısa sürede birkaç kez beklenmedik şekilde durdu, bu yüzden Ardeno onu artık yeniden yüklemiyor. "
     "Dinleme durdu.",
     "Yeniden dene", "Ardeno’yu kapat"},
    {"pl", "Okno Ardeno ciągle przestaje działać",
     "Jego strona kilka razy w krótkim czasie nieoczekiwanie przestała działać, więc Ardeno nie ładuje jej już "
     "ponownie. Słuchanie zostało zatrzymane.",
     "Spróbuj ponownie", "Zamknij Ardeno"},
    {"vi", "Cửa sổ Ardeno liên tục bị dừng",
     "Trang của cửa sổ đã dừng đột ngột nhiều lần trong thời gian ngắn, nên Ardeno không tải lại nữa. Việc nghe đã "
     "dừng.",
     "Thử lại", "Đóng Ardeno"},
    {"id", "Jendela Ardeno terus berhenti",
     "Halamannya berhenti secara tak terduga beberapa kali dalam waktu singkat, jadi Ardeno tidak lagi memuatnya "
     "ulang. Mendengarkan telah berhenti.",
     "Coba lagi", "Tutup Ardeno"},
    {"th", "หน้าต่างของ Ardeno หยุดทำงานซ้ำๆ",
     "หน้าของหน้าต่างหยุดทำงานโดยไม่คาดคิดหลายครั้งในเวลาสั้นๆ Ardeno จึงไม่โหลดใหม่อีก การฟังหยุดลงแล้ว", "ลองอีกครั้ง", "ปิด Ardeno"},
    {"nl", "Het venster van Ardeno blijft stoppen",
     "De pagina stopte in korte tijd meerdere keren onverwacht, daarom laadt Ardeno haar niet meer opnieuw. Het "
     "luisteren is gestopt.",
     "Opnieuw proberen", "Ardeno sluiten"},
}};

// Each char goes through unsigned char so that bytes above 127 are passed to tolower safely.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// The interface locale a tag asks for, as the page's own negotiation reads it.
std::string interface_locale(const std::string& tag) {
  const std::string lowered = lower(tag);
  // The base is everything before the first hyphen, or the whole tag when there is none: "en-US"
  // and "en" both give "en".
  const std::string base = lowered.substr(0, lowered.find('-'));
  if (base == "zh") {
    // A tag counts as Traditional Chinese when "hant" appears anywhere in it or it ends in a
    // Taiwan, Hong Kong or Macau region. "zh-Hant-TW" and "zh-HK" give "zh-Hant"; "zh-CN" gives
    // "zh".
    const bool traditional = lowered.find("hant") != std::string::npos || lowered.ends_with("-tw") ||
                             lowered.ends_with("-hk") || lowered.ends_with("-mo");
    return traditional ? "zh-Hant" : "zh";
  }
  // "pt-BR" is the only Portuguese entry, so every Portuguese tag maps to it: "pt-PT" gives
  // "pt-BR".
  if (base == "pt") return "pt-BR";
  // "in" is the older code for Indonesian, so it maps to the table's "id".
  if (base == "in") return "id";
  // A base with no entry, such as "sv", matches nothing, and the caller moves on to the next
  // preferred tag.
  return base;
}

}  // namespace

// The first preferred tag, in order, that has an entry wins. For ["sv-SE", "de-CH", "fr"], "sv"
// matches nothing, "de" matches German, and "fr" is never tried. An empty list or no match at all
// gives English.
const CrashMessage& crash_message(const std::vector<std::string>& preferred_languages) {
  for (const auto& tag : preferred_languages) {
    const std::string wanted = interface_locale(tag);
    // The comparison is exact and case-sensitive. It works because interface_locale returns each
    // locale spelled exactly as the table spells it, "zh-Hant" and "pt-BR" included.
    for (const auto& message : kMessages) {
      if (message.locale == wanted) return message;
    }
  }
  // The returned reference points into a static table, so it stays valid for the whole run.
  return kMessages.front();
}

}  // namespace ardeno
