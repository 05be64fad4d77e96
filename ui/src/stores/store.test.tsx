import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { createStore, useStore } from "./store";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("a store", () => {
  it("replaces its value with a merged copy and calls its listeners synchronously", () => {
    const store = createStore({ a: 1, b: { deep: true } });
    const before = store.get();
    const heard = vi.fn(() => expect(store.get().a).toBe(2));
    store.subscribe(heard);
    store.set({ a: 2 });
    expect(heard).toHaveBeenCalledTimes(1);
    expect(store.get()).not.toBe(before);
    expect(store.get().b).toBe(before.b);
    expect(before.a).toBe(1);
  });

  it("re-renders a reader only when the part it selects changes", () => {
    const store = createStore({ page: "overview", detail: null as string | null });
    let renders = 0;
    function Page() {
      renders++;
      return <span>{useStore(store, (s) => s.page)}</span>;
    }
    const container = document.createElement("div");
    const root = createRoot(container);
    act(() => root.render(<Page />));
    expect(renders).toBe(1);
    act(() => store.set({ detail: "f1" }));
    expect(renders).toBe(1);
    act(() => store.set({ page: "review" }));
    expect(renders).toBe(2);
    expect(container.textContent).toBe("review");
    act(() => root.unmount());
  });
});
