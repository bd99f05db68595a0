// Taiwan usage for terms that OpenCC's character conversion leaves in mainland wording. Both
// sides are in Traditional characters: the table applies to the converted text.

const TAIWAN_PHRASES: readonly (readonly [source: string, replacement: string])[] = [
  ["人工智能", "人工智慧"],
  ["智能手機", "智慧型手機"],
  ["數據庫", "資料庫"],
  ["打印機", "印表機"],
  ["服務器", "伺服器"],
  ["出租車", "計程車"],
  ["公交車", "公車"],
  ["自行車", "腳踏車"],
  ["摩托車", "機車"],
  ["幼兒園", "幼稚園"],
  ["西紅柿", "番茄"],
  ["方便麵", "泡麵"],
  ["冰激凌", "冰淇淋"],
  ["洗髮水", "洗髮精"],
  ["三文魚", "鮭魚"],
  ["立交橋", "交流道"],
  ["軟件", "軟體"],
  ["硬件", "硬體"],
  ["視頻", "影片"],
  ["音頻", "音訊"],
  ["信息", "訊息"],
  ["短信", "簡訊"],
  ["網絡", "網路"],
  ["數據", "資料"],
  ["用戶", "使用者"],
  ["鼠標", "滑鼠"],
  ["打印", "列印"],
  ["程序", "程式"],
  ["硬盤", "硬碟"],
  ["內存", "記憶體"],
  ["屏幕", "螢幕"],
  ["數碼", "數位"],
  ["激光", "雷射"],
  ["芯片", "晶片"],
  ["博客", "部落格"],
  ["默認", "預設"],
  ["搜索", "搜尋"],
  ["鏈接", "連結"],
  ["點擊", "點選"],
  ["賬戶", "帳戶"],
  ["賬號", "帳號"],
  ["概率", "機率"],
  ["優化", "最佳化"],
  ["地鐵", "捷運"],
  ["土豆", "馬鈴薯"],
  ["菠蘿", "鳳梨"],
  ["酸奶", "優格"],
  ["奶酪", "起司"],
  ["空調", "冷氣"],
];

const codePoints = (text: string) => [...text].length;

/**
 * The pairs in the order they apply: longer sources first, so "數據庫" is replaced before "數據"
 * could split it; sources of equal length keep their table order (the sort is stable).
 */
export const phraseOverrides: readonly (readonly [source: string, replacement: string])[] = [...TAIWAN_PHRASES].sort(
  (a, b) => codePoints(b[0]) - codePoints(a[0]),
);
