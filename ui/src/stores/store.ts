// A store without a library: one module-level value and its listeners. Every
// change replaces the value with a new object (the old fields merged with
// the changed ones) and calls each listener synchronously.
import { useSyncExternalStore } from "react";

export interface Store<T extends object> {
  get(): T;
  set(change: Partial<T>): void;
  subscribe(listener: () => void): () => void;
}

export function createStore<T extends object>(initial: T): Store<T> {
  let value = initial;
  const listeners = new Set<() => void>();
  return {
    get: () => value,
    set(change) {
      value = { ...value, ...change };
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
  };
}

// Reads a part of a store; the component re-renders only when that part is
// no longer the same object or primitive. Selectors return parts of the
// value, never new objects.
export function useStore<T extends object, S>(store: Store<T>, selector: (value: T) => S): S {
  return useSyncExternalStore(store.subscribe, () => selector(store.get()));
}
