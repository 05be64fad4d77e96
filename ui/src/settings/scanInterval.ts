// The scan interval field: what it may hold and when "Save" applies.

// The minutes a trimmed field text stands for: a whole number of at least
// 1, written in digits only; null for anything else.
export function parseScanInterval(text: string): number | null {
  const trimmed = text.trim();
  if (!/^[0-9]+$/.test(trimmed)) return null;
  const minutes = Number(trimmed);
  return minutes >= 1 ? minutes : null;
}

// "Save" applies only while the trimmed text differs from the stored value.
export const scanIntervalChanged = (text: string, stored: number): boolean => text.trim() !== String(stored);
