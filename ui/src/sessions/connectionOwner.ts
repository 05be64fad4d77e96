// Orders the starts and stops of one session's terminal across attempts:
// each step runs once every step handed in before it has settled.

export class ConnectionOwner {
  // The connection id of the latest successful start not stopped yet.
  connection: string | null = null;
  private tail: Promise<void> = Promise.resolve();

  // Runs `step` after every earlier step settled and gives its own outcome;
  // a failed step blocks nothing that follows.
  transition<T>(step: () => Promise<T>): Promise<T> {
    const run = this.tail.then(step);
    this.tail = run.then(
      () => undefined,
      () => undefined,
    );
    return run;
  }
}
