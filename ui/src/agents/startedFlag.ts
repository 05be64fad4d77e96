import { useState } from "react";

// Whether a tool dialog shows a run rather than its question. Every time
// the dialog opens it is set again to whether a run is going right then, so
// a finished run is not shown twice; starting a run sets it.
export function useStartedFlag(open: boolean, running: boolean): [boolean, () => void] {
  const [started, setStarted] = useState(running);
  const [wasOpen, setWasOpen] = useState(open);
  if (open !== wasOpen) {
    setWasOpen(open);
    if (open) setStarted(running);
  }
  return [started, () => setStarted(true)];
}
