// Tests of the transcript model: sentence cuts, utterance ends, changes of speaker and language.
import { describe, expect, it } from "vitest";
import { responses } from "./testing/transcript-lines";
import { feed, feedToEnd } from "./testing/transcript-run";
import { SpeakerAdmission } from "./speaker-admission";
import { TranscriptAssembler, isEmptyDraft } from "./transcript";

const pair = (original: string, translation = "") => ({ original, translation });

describe("sentence cuts", () => {
  const helloWorld = `
    final original " Hello" lang=en speaker=1 0-300ms
    final original " world" lang=en speaker=1 300-600ms
    final original "." lang=en speaker=1 600-650ms
    ---
    final translation " Bonjour" lang=fr
    final translation " le monde." lang=fr
  `;

  it("releases a translated sentence as soon as the next one starts", () => {
    const run = feed(`${helloWorld}
      final original " How" lang=en speaker=1 900-1100ms`);
    expect(run.perResponse).toEqual([[], [pair("Hello world.", "Bonjour le monde.")]]);
    expect(run.draft).toEqual({ finalizedOriginal: "How", provisionalOriginal: "", finalizedTranslation: "", provisionalTranslation: "" });
  });

  it("keeps the last sentence open for the stable release", () => {
    const run = feed(helloWorld);
    expect(run.pairs).toEqual([]);
    expect(run.assembler.hasOpenText()).toBe(true);
    expect(run.assembler.releaseStablePair()).toEqual(pair("Hello world.", "Bonjour le monde."));
    expect(run.assembler.hasOpenText()).toBe(false);
    expect(run.assembler.releaseStablePair({ force: true })).toBeNull();
  });

  it("cuts Chinese at its full stop once its translation is there", () => {
    const run = feed(`
      final original "你好" lang=zh 0-400ms
      final original "。" lang=zh 400-420ms
      final original "我" lang=zh 600-700ms
      ---
      final translation "Hello." lang=en
    `);
    // Translation after all of the original: paired sentence for sentence.
    expect(run.perResponse).toEqual([[], [pair("你好。", "Hello.")]]);
    const aligned = feed(`
      final original "你好" lang=zh 0-400ms
      final original "。" lang=zh 400-420ms
      final translation "Hello." lang=en
      final original "我" lang=zh 600-700ms
    `);
    // The translation anchor sits at the sentence end.
    expect(aligned.pairs).toEqual([pair("你好。", "Hello.")]);
    expect(aligned.draft?.finalizedOriginal).toBe("我");
  });

  it("releases untranslated sentences one by one, keeping the last open", () => {
    const run = feed(`final none "Dr. Smith arrived. 3.14 is pi. Yes." lang=en 0-3000ms`);
    expect(run.pairs).toEqual([pair("Dr. Smith arrived."), pair("3.14 is pi.")]);
    expect(run.draft?.finalizedOriginal).toBe("Yes.");
    expect(run.assembler.releaseStablePair()).toEqual(pair("Yes."));
  });

  it("pairs sentence for sentence when the translation came after all of the original", () => {
    const run = feed(`
      final original " One." lang=en 0-500ms
      final original " Two." lang=en 500-900ms
      final original " Three" lang=en 900-1200ms
      ---
      final translation " Eins. Zwei. Drei" lang=de
    `);
    expect(run.pairs).toEqual([pair("One.", "Eins."), pair("Two.", "Zwei.")]);
    expect(run.draft?.finalizedTranslation).toBe("Drei");
  });

  it("does not cut on a sentence end whose translation is still missing", () => {
    const run = feed(`
      final original " Wait." lang=en 0-500ms
      final original " Now" lang=en 600-800ms
    `);
    expect(run.pairs).toEqual([]);
    expect(run.assembler.releaseStablePair({ force: true })).toBeNull(); // translation expected
    expect(run.assembler.flush()).toEqual(pair("Wait. Now"));
  });

  it("makes at most eight cuts per response", () => {
    const sentences = Array.from({ length: 12 }, (_, i) => ` S${i}.`).join("");
    const run = feed(`final none ${JSON.stringify(sentences)} lang=en 0-9000ms\n---\nfinal none " more" lang=en`);
    expect(run.perResponse[0]).toHaveLength(8);
    expect(run.perResponse[1]?.map((p) => p.original)).toEqual(["S8.", "S9.", "S10.", "S11."]);
    expect(run.draft?.finalizedOriginal).toBe("more");
  });
});

describe("utterance ends", () => {
  it("holds an end inside an unfinished sentence and joins the speaker's next words", () => {
    const run = feed(`
      final original " I" lang=en speaker=1 0-200ms
      final original " think" lang=en speaker=1 200-500ms
      final "<end>"
      ---
      final original " that" lang=en speaker=1 900-1100ms
    `);
    expect(run.pairs).toEqual([]);
    expect(run.draft?.finalizedOriginal).toBe(" I think that");
  });

  it("closes the held part on its own after a pause of more than 2.5 s", () => {
    const run = feed(`
      final original " I" lang=en speaker=1 0-200ms
      final original " think" lang=en speaker=1 200-500ms
      final "<end>"
      ---
      final original " Later" lang=en speaker=1 3001-3300ms
    `);
    expect(run.perResponse).toEqual([[], [pair("I think")]]);
    expect(run.draft?.finalizedOriginal).toBe(" Later");
  });

  it("lets a pause of exactly 2.5 s continue the utterance", () => {
    const run = feed(`
      final original " I think" lang=en speaker=1 0-500ms
      final "<end>"
      final original " so" lang=en speaker=1 3000-3200ms
    `);
    expect(run.pairs).toEqual([]);
    expect(run.draft?.finalizedOriginal).toBe(" I think so");
  });

  it("closes a complete, translated utterance at the end marker", () => {
    const run = feed(`
      final original " Done." lang=en 0-500ms
      final translation " Fertig." lang=de
      final "<end>"
    `);
    expect(run.pairs).toEqual([pair("Done.", "Fertig.")]);
    expect(run.assembler.hasOpenText()).toBe(false);
  });

  it("closes at the second end marker once the translation is not lagging", () => {
    const run = feed(`
      final none " um" lang=en 0-300ms
      final "<end>"
      final none " yes" lang=en 400-600ms
      final "<fin>"
    `);
    expect(run.pairs).toEqual([pair("um yes")]);
  });

  it("ignores markers that are not final", () => {
    const run = feed(`
      final none " ok" lang=en 0-300ms
      partial "<end>"
    `);
    expect(run.pairs).toEqual([]);
    expect(run.draft?.provisionalOriginal).toBe("");
  });

  it.each([
    ["word", "next", "word next"],
    ["。", "下", "。下"],
    ["mail @ab.", "next", "mail @ab. next"],
    ["@ab.", "next", "@ab.next"],
  ])("joins %j and %j after a held end as %j", (first, second, joined) => {
    const run = feed(`
      final original ${JSON.stringify(first)} lang=en speaker=1 0-300ms
      final "<end>"
      final original ${JSON.stringify(second)} lang=en speaker=1 400-600ms
    `);
    expect(run.draft?.finalizedOriginal).toBe(joined);
  });

  it("force-closes an utterance that grows past 300 graphemes without an end", () => {
    const word = " abcdefghi"; // 10 graphemes
    const thirty = Array.from({ length: 30 }, () => `final original ${JSON.stringify(word)} lang=en`).join("\n");
    const run = feed(`${thirty}\n---\nfinal original " x" lang=en`);
    expect(run.perResponse[0]).toEqual([]); // exactly 300: still open
    expect(run.perResponse[1]).toEqual([pair(word.repeat(30).trim() + " x")]);
    expect(run.assembler.hasOpenText()).toBe(false);
  });
});

describe("changes of speaker, language and expectation", () => {
  it("closes a complete pair before a token in another language", () => {
    // The translation arrived before the full stop, so no sentence cut could release it.
    const run = feed(`
      final original " It is late" lang=en speaker=1 0-800ms
      final translation " Es ist spät." lang=de
      final original "." lang=en speaker=1 800-820ms
      ---
      final original " Bonne" lang=fr speaker=1 1000-1300ms
    `);
    expect(run.perResponse).toEqual([[], [pair("It is late.", "Es ist spät.")]]);
    expect(run.draft?.finalizedOriginal).toBe(" Bonne");
  });

  it("closes a complete pair before a token of another admitted speaker", () => {
    const run = feed(`
      final original " Hi" lang=en speaker=1 0-400ms
      final original " there" lang=en speaker=2 400-3000ms
      final translation " Hallo" lang=de
      final original "!" lang=en speaker=2 3000-3020ms
      final translation " da!" lang=de
      ---
      final original " Bye" lang=en speaker=1 3500-3800ms
    `);
    // Speaker 2 was admitted by 2.6 s of speech; speaker 1 coming back starts a new utterance.
    expect(run.perResponse[1]).toEqual([pair("Hi there!", "Hallo da!")]);
    expect(run.draft?.finalizedOriginal).toBe(" Bye"); // closed before the token, not cut after it
  });

  it("closes at once when text in the target language follows a translated sentence", () => {
    const run = feed(`
      final original " Thank you." lang=en 0-600ms
      final translation "谢谢。" lang=zh
      ---
      final none "不客气" lang=zh 900-1300ms
    `);
    expect(run.perResponse[1]).toEqual([pair("Thank you.", "谢谢。")]);
    expect(run.draft?.finalizedOriginal).toBe("不客气");
  });

  it("holds the expectation flip until the translation of the part before it arrives", () => {
    const run = feed(`
      final original " Thank you" lang=en 0-600ms
      final none "不客气" lang=zh 900-1300ms
      ---
      final translation "谢谢你" lang=zh
      ---
      final "<end>"
    `);
    expect(run.perResponse).toEqual([[], [], [pair("Thank you", "谢谢你")]]);
    expect(run.draft?.finalizedOriginal).toBe("不客气");
    expect(run.draft?.finalizedTranslation).toBe("");
  });

  it("closes a held end when another language continues", () => {
    const run = feed(`
      final none " so" lang=en speaker=1 0-300ms
      final "<end>"
      final none " alors" lang=fr speaker=1 500-800ms
    `);
    expect(run.pairs).toEqual([pair("so")]);
    expect(run.draft?.finalizedOriginal).toBe(" alors");
  });
});

describe("speaker admission", () => {
  it("admits the first label at once and a new one only after 2.5 s of its speech", () => {
    const admission = new SpeakerAdmission();
    const steps: Array<[string | null, number, number, { speaker: string | null; admitted: string | null }]> = [
      ["1", 0, 500, { speaker: "1", admitted: null }],
      ["2", 500, 1500, { speaker: "1", admitted: null }],
      [null, 1500, 1600, { speaker: null, admitted: null }],
      ["", 1600, 1700, { speaker: null, admitted: null }],
      ["2", 1700, 2700, { speaker: "1", admitted: null }], // 2.0 s so far
      ["2", 2700, 3200, { speaker: "2", admitted: "2" }], // 2.5 s
      ["1", 3200, 3300, { speaker: "1", admitted: null }],
      ["3", 3300, 3300, { speaker: "1", admitted: null }], // no duration
    ];
    for (const [label, start, end, expected] of steps) expect(admission.attribute(label, start, end)).toEqual(expected);
  });

  it("relabels the open text of a newly admitted speaker", () => {
    // " there" was first attributed to speaker 1; once 2 is admitted it counts as 2's, so the
    // open text is mostly speaker 2's and speaker 1's return closes the complete pair.
    const run = feed(`
      final original " Well" lang=en speaker=1 0-300ms
      final original " there" lang=en speaker=2 300-2300ms
      final original " is" lang=en speaker=2 2300-2900ms
      final original " more." lang=en speaker=2 2900-3000ms
      final translation " Es gibt mehr." lang=de
      final original " No" lang=en speaker=1 3100-3300ms
    `);
    expect(run.pairs).toEqual([pair("Well there is more.", "Es gibt mehr.")]);
    expect(run.draft?.finalizedOriginal).toBe(" No");
  });
});

describe("release and flush", () => {
  it("does not release in the middle of a word the provisional text continues", () => {
    const run = feed(`
      final none " Hel" lang=en 0-200ms
      partial none "lo." lang=en 200-400ms
    `);
    expect(run.assembler.releaseStablePair({ force: true })).toBeNull();
    expect(run.assembler.flush({ includingProvisional: true })).toEqual(pair("Hello."));
  });

  it("releases untranslated text only when it looks complete, unless forced", () => {
    const run = feed(`final none " almost" lang=en 0-400ms`);
    expect(run.assembler.releaseStablePair()).toBeNull();
    expect(run.assembler.releaseStablePair({ force: true })).toEqual(pair("almost"));
  });

  it("releases a translated pair early only when forced", () => {
    const run = feed(`
      final original " Half" lang=en 0-400ms
      final translation " Halb" lang=de
    `);
    expect(run.assembler.releaseStablePair()).toBeNull();
    expect(run.assembler.releaseStablePair({ force: true })).toEqual(pair("Half", "Halb"));
  });

  it("flushes provisional text through the pending join only when asked", () => {
    const script = `
      final original " Hello" lang=en 0-300ms
      final "<end>"
      partial original "there" lang=en 400-600ms
      partial translation "Hallo" lang=de
    `;
    expect(feed(script).assembler.flush()).toEqual(pair("Hello"));
    expect(feed(script).assembler.flush({ includingProvisional: true })).toEqual(pair("Hello there", "Hallo"));
  });

  it("replaces the provisional tail with every response", () => {
    const run = feed(`
      partial original " a" lang=en 0-100ms
      partial translation " b" lang=de
      ---
      final original " c" lang=en 0-100ms
    `);
    expect(run.draft).toEqual({ finalizedOriginal: " c", provisionalOriginal: "", finalizedTranslation: "", provisionalTranslation: "" });
    expect(isEmptyDraft(run.draft!)).toBe(false);
    expect(
      isEmptyDraft({ finalizedOriginal: " ", provisionalOriginal: "\u3000", finalizedTranslation: "", provisionalTranslation: "" }),
    ).toBe(true);
  });
});

describe("replay point", () => {
  const settled = `
    final original " Hello" lang=en 0-300ms
    final original " world." lang=en 300-650ms
    final translation " Bonjour le monde." lang=fr
  `;
  it.each([
    ["a settled sentence", settled, 900],
    ["a settled sentence and provisional words from 800 ms", `${settled}\npartial original " How" lang=en 800-900ms`, 740],
    ["provisional words right after the end", `${settled}\npartial original " How" lang=en 680-900ms`, 650],
    ["provisional spaces only", `${settled}\npartial original " " lang=en 660-700ms`, 900],
    ["an unfinished sentence", `final original " Hello" lang=en 0-300ms\nfinal translation " Bonjour" lang=fr`, null],
    ["a missing translation", `final original " Hello world." lang=en 0-650ms`, null],
    ["no final text", `partial original " Hello" lang=en 0-300ms`, null],
    ["a held end", `final original " Hello" lang=en 0-300ms\nfinal "<end>"`, null],
    ["an untranslated sentence", `final none " Hello world." lang=en 0-650ms`, 900],
  ])("%s", (_name, script, point) => {
    expect(feed(script).assembler.sentenceCutReplayFromMs()).toBe(point);
  });

  it("after a release looks at the tails of what was sent", () => {
    const run = feed(settled);
    run.assembler.releaseStablePair();
    expect(run.assembler.sentenceCutReplayFromMs()).toBe(900);
    const unfinished = feed(`final none " Hello" lang=en 0-300ms`);
    unfinished.assembler.releaseStablePair({ force: true });
    expect(unfinished.assembler.sentenceCutReplayFromMs()).toBeNull();
  });
});

describe("prior transcript", () => {
  it.each([
    ["A. B. C. D", "B. C. D"],
    ["A. B.", "A. B."],
    ["Just words", "Just words"],
  ])("of %j is %j", (text, prior) => {
    const run = feed(`final none ${JSON.stringify(text)} lang=en 0-1000ms`);
    expect(run.assembler.priorTranscript()).toBe(prior);
  });

  it("is null before any final text", () => {
    expect(new TranscriptAssembler().priorTranscript()).toBeNull();
  });

  it("keeps at most 600 graphemes, starting at a sentence", () => {
    const long = `${"x".repeat(700)}. Tail sentence here. Last one`;
    const run = feed(`final none ${JSON.stringify(long)} lang=en 0-1000ms`);
    expect(run.assembler.priorTranscript()).toBe("Tail sentence here. Last one");
    const unbroken = feed(`final none ${JSON.stringify("y".repeat(900))} lang=en`);
    expect(unbroken.assembler.priorTranscript()).toBe("y".repeat(600));
  });

  it("includes the join spaces and survives releases", () => {
    const run = feed(`
      final original "One" lang=en speaker=1 0-300ms
      final "<end>"
      final original "two." lang=en speaker=1 400-600ms
      final translation "Eins zwei." lang=de
    `);
    run.assembler.flush();
    expect(run.assembler.priorTranscript()).toBe("One two.");
  });
});

describe("realistic streams", () => {
  it("English with Chinese translation", () => {
    const run = feedToEnd(`
      partial original " Good" lang=en speaker=1 120-300ms
      ---
      final original " Good" lang=en speaker=1 120-300ms
      final original " morning" lang=en speaker=1 300-640ms
      final original "," lang=en speaker=1 640-660ms
      partial original " every" lang=en speaker=1 700-900ms
      ---
      final translation "早上好" lang=zh
      final translation "，" lang=zh
      final original " everyone" lang=en speaker=1 700-1050ms
      final original "." lang=en speaker=1 1050-1070ms
      partial original " Today" lang=en speaker=1 1300-1500ms
      ---
      final translation "大家" lang=zh
      final translation "。" lang=zh
      final original " Today" lang=en speaker=1 1300-1500ms
      final original " we" lang=en speaker=1 1500-1600ms
      final original " talk" lang=en speaker=1 1600-1900ms
      final original " about" lang=en speaker=1 1900-2100ms
      final original " rockets" lang=en speaker=1 2100-2600ms
      final original "." lang=en speaker=1 2600-2620ms
      partial translation "今天" lang=zh
      ---
      final translation "今天我们谈谈火箭。" lang=zh
    `);
    expect(run.perResponse).toEqual([[], [], [], [pair("Good morning, everyone.", "早上好，大家。")], []]);
    expect(run.flushed).toEqual(pair("Today we talk about rockets.", "今天我们谈谈火箭。"));
  });

  it("Chinese with English translation", () => {
    const run = feedToEnd(`
      final original "我们" lang=zh speaker=1 0-300ms
      final original "明天" lang=zh speaker=1 300-600ms
      final original "见" lang=zh speaker=1 600-700ms
      final original "。" lang=zh speaker=1 700-720ms
      partial original "好" lang=zh speaker=1 900-1000ms
      ---
      final translation "We" lang=en
      final translation " will see" lang=en
      final translation " you tomorrow." lang=en
      final original "好" lang=zh speaker=1 900-1000ms
      final original "的" lang=zh speaker=1 1000-1100ms
      ---
      final translation " Okay" lang=en
      ---
      final original "。" lang=zh speaker=1 1100-1120ms
      final translation "." lang=en
    `);
    expect(run.pairs).toEqual([pair("我们明天见。", "We will see you tomorrow.")]);
    expect(run.flushed).toEqual(pair("好的。", "Okay."));
  });

  it("a two-speaker exchange", () => {
    const run = feedToEnd(`
      final original "How" lang=en speaker=1 0-200ms
      final original " are" lang=en speaker=1 200-300ms
      final original " you" lang=en speaker=1 300-500ms
      final original "?" lang=en speaker=1 500-520ms
      ---
      final translation "¿Cómo" lang=es
      final translation " estás?" lang=es
      final original " I" lang=en speaker=2 900-1000ms
      final original " am" lang=en speaker=2 1000-1200ms
      final original " fine" lang=en speaker=2 1200-3500ms
      final original "." lang=en speaker=2 3500-3520ms
      ---
      final translation " Estoy bien." lang=es
      ---
      final original " Great" lang=en speaker=1 4000-4300ms
      final original "!" lang=en speaker=1 4300-4320ms
      final translation " ¡Genial!" lang=es
    `);
    expect(run.perResponse).toEqual([[], [pair("How are you?", "¿Cómo estás?")], [], [pair("I am fine.", "Estoy bien.")]]);
    expect(run.flushed).toEqual(pair("Great!", "¡Genial!"));
  });

  it("a language switch in the middle of the stream", () => {
    const run = feedToEnd(`
      final original " It" lang=en 0-200ms
      final original " is" lang=en 200-300ms
      final original " late" lang=en 300-600ms
      partial original "." lang=en 600-620ms
      ---
      final original "." lang=en 600-620ms
      final translation " Il est tard." lang=fr
      final "<end>"
      ---
      final original " Wir" lang=de 1500-1700ms
      final original " gehen" lang=de 1700-2000ms
      final "<end>"
      ---
      final translation " Nous partons" lang=fr
      final original " jetzt" lang=de 2300-2600ms
      final original "." lang=de 2600-2620ms
      ---
      final translation " maintenant." lang=fr
      final "<end>"
    `);
    expect(run.pairs).toEqual([pair("It is late.", "Il est tard."), pair("Wir gehen jetzt.", "Nous partons maintenant.")]);
    expect(run.flushed).toBeNull();
  });

  it("a long monologue without punctuation", () => {
    const words = "so then we went down to the river and we kept walking along the bank".split(" ");
    const lines: string[] = [];
    let t = 0;
    for (let i = 0; i < 150; i++) {
      const word = words[i % words.length]!;
      lines.push(`final original ${JSON.stringify(` ${word}`)} lang=en speaker=1 ${t}-${t + 250}ms`);
      t += 260;
      if (i % 6 === 5) lines.push(`final translation ${JSON.stringify(` mot${i}`)} lang=fr`, "---");
    }
    const run = feedToEnd(lines.join("\n"));
    // Only the 300-grapheme limit ends the caption; everything is released exactly once.
    expect(run.pairs.length).toBeGreaterThanOrEqual(1);
    for (const p of run.pairs) expect(p.original.length).toBeGreaterThanOrEqual(300);
    expect(run.flushed).not.toBeNull();
  });
});

describe("script helper", () => {
  it("reads token lines into wire responses", () => {
    expect(
      responses(`
        final original " Hello" lang=en speaker=1 0-300ms
        partial translation "Hi" lang=de @20ms
        processed=480ms
        finished
      `),
    ).toEqual([
      {
        tokens: [
          { text: " Hello", isFinal: true, translationStatus: "original", language: "en", speaker: "1", startMs: 0, endMs: 300 },
          { text: "Hi", isFinal: false, translationStatus: "translation", language: "de", startMs: 20 },
        ],
        totalAudioProcMs: 480,
        finished: true,
      },
    ]);
    expect(() => responses(`final original Hello`)).toThrow(/cannot read token/);
  });
});
