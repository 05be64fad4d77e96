// What notification clicks and window focus do: a click opens the page of
// its topic, and looking at a page clears the desktop notifications of that
// page's topic.
import { api } from "../api/api";
import { appWindow } from "../api/desktop";
import { events } from "../api/events";
import type { Topic } from "../api/records";
import type { Unlisten } from "../api/transport";
import { goTo, navStore, openReview, type Page } from "../stores/nav";

export const pageTopics: Partial<Record<Page, Topic>> = {
  overview: "quota",
  review: "findings",
  agents: "updates",
};

// The page a notification click opens.
export function openNotificationPage(page: unknown): void {
  if (page === "review") openReview({ state: "open" });
  else if (page === "agents") goTo("agents");
  else goTo("overview");
}

export function clearNotificationsOf(page: Page): void {
  const topic = pageTopics[page];
  if (!topic) return;
  api.clearNotifications(topic).catch((error) => console.error(error));
}

// Starts the routing; the returned function ends it. A failed subscription
// is written to the console.
export function startNotificationRouting(): () => void {
  let stopped = false;
  const subscriptions: Array<Promise<Unlisten>> = [
    events.onNotificationOpen(openNotificationPage),
    appWindow.onFocusChanged((focused) => {
      if (focused) clearNotificationsOf(navStore.get().page);
    }),
  ];
  for (const subscription of subscriptions) subscription.catch((error) => console.error(error));

  let page = navStore.get().page;
  const stopPageWatch = navStore.subscribe(() => {
    const next = navStore.get().page;
    if (next === page) return;
    page = next;
    if (document.hasFocus()) clearNotificationsOf(next);
  });

  return () => {
    if (stopped) return;
    stopped = true;
    stopPageWatch();
    for (const subscription of subscriptions) subscription.then((unlisten) => unlisten(), () => {});
  };
}
