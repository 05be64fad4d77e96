// The core's quit question ("sessions-exit-requested", and
// "sessions-exit-error" when a confirmed quit failed) is listened for from
// the window's start, whatever page is shown: the Sessions page, which asks
// it, may not be mounted yet (the page was loaded again after its web
// process ended, while sessions run), and an event nobody listens for is
// dropped. A question waits here until the page takes it.
import { events } from "../api/events";
import { createStore, useStore } from "../stores/store";

// The question itself, with whether closing the window instead keeps the
// program running, in the tray; or the failure of a confirmed quit.
export type WaitingQuitQuestion = { error: null; closesToTray: boolean } | { error: string };

const quitQuestionStore = createStore<{ pending: WaitingQuitQuestion | null }>({ pending: null });

// Subscribes for the window's life; returns what undoes it.
export function listenForQuitQuestions(): () => void {
  let active = true;
  const offs: Array<() => void> = [];
  const keep = (subscription: Promise<() => void>) => {
    subscription.then(
      (off) => (active ? offs.push(off) : off()),
      () => {},
    );
  };
  keep(
    events.onSessionsExitRequested(({ closesToTray }) =>
      quitQuestionStore.set({ pending: { error: null, closesToTray } }),
    ),
  );
  keep(events.onSessionsExitError((error) => quitQuestionStore.set({ pending: { error } })));
  return () => {
    active = false;
    for (const off of offs.splice(0)) off();
  };
}

// The question waiting, taken out of the store; none when none waits.
export function takeQuitQuestion(): WaitingQuitQuestion | null {
  const { pending } = quitQuestionStore.get();
  if (pending !== null) quitQuestionStore.set({ pending: null });
  return pending;
}

// Calls `handler` with every question from now on, and with the one
// waiting already; returns what undoes it.
export function followQuitQuestions(handler: (question: WaitingQuitQuestion) => void): () => void {
  const take = () => {
    const question = takeQuitQuestion();
    if (question !== null) handler(question);
  };
  const off = quitQuestionStore.subscribe(take);
  take();
  return off;
}

// Whether a question waits for the page to take it.
export function useQuitQuestionWaiting(): boolean {
  return useStore(quitQuestionStore, (state) => state.pending !== null);
}
