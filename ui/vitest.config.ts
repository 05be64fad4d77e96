import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    environment: "happy-dom",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    // Each test file still gets a module graph and a page of its own, in a
    // fresh context of a worker process that stays, instead of a new
    // process that loads the test runner, React and happy-dom again: a
    // third of the work. Processes rather than threads, so that a file's
    // own time zone (chartModel's) takes effect.
    pool: "vmForks",
    // Half the machine's cores: as fast as one worker per core, for a
    // quarter less work, since each worker loads the runner and the page
    // anew and the files are few.
    poolOptions: { vmForks: { maxForks: "50%", minForks: 1 } },
  },
});
