import { useEffect, useState } from "react";

// The seconds left before a destructive confirmation unlocks: `seconds`
// again each time `active` becomes true, then one less every second down
// to 0. Nothing ticks while `active` is false.
export function useCountdown(active: boolean, seconds = 3): number {
  const [state, setState] = useState({ active, left: seconds });
  // Reset while rendering, so the first frame of a new activation already
  // shows the full count and never an unlocked button.
  let current = state;
  if (state.active !== active) {
    current = { active, left: active ? seconds : state.left };
    setState(current);
  }

  useEffect(() => {
    if (!current.active || current.left <= 0) return;
    const timer = setTimeout(
      () => setState((s) => (s.active ? { active: true, left: Math.max(0, s.left - 1) } : s)),
      1000,
    );
    return () => clearTimeout(timer);
  }, [current.active, current.left]);

  return current.left;
}

// The destructive button's text: the count follows while it runs.
export const countdownLabel = (text: string, left: number): string => (left > 0 ? `${text} (${left})` : text);
