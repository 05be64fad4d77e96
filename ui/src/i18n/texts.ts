// The one translation table: English text -> Spanish text, merged from the
// three groups in this order. The groups mean nothing at run time.
import t1 from "../../locales/es/t1.json";
import t2 from "../../locales/es/t2.json";
import t3 from "../../locales/es/t3.json";

export const textGroups: ReadonlyArray<Readonly<Record<string, string>>> = [t1, t2, t3];

export const spanishTexts: Readonly<Record<string, string>> = { ...t1, ...t2, ...t3 };
