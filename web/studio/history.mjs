// The project's one undo history: every step is the files it changed, each
// with its bytes before and after (null: not there), so that undoing a step
// puts back exactly those files and touches no other. Typing in one file, or
// one control moved, within `mergeMs` of the last change of the same kind
// is one step. Bytes are never changed in place, so steps share them with the
// project instead of copying.

export class History {
  constructor({ mergeMs = 1500, maxSteps = 400, maxBytes = 256 * 1024 * 1024 } = {}) {
    this.mergeMs = mergeMs;
    this.maxSteps = maxSteps;
    this.maxBytes = maxBytes;
    this.done = [];
    this.undone = [];
  }

  // Adds a step: `changes` is a Map path -> { before, after }, `label` says
  // what it did ("typing in texts/a.txt"), `merge` names the run of changes
  // it may join (the same file typed into, the same control), `at` is when
  // (ms) and `where` what to show once it is undone or done again (a file
  // and its selection before and after).
  record({ label, merge = null, changes, at = 0, where = {} }) {
    const real = new Map([...changes].filter(([, c]) => !same(c.before, c.after)));
    if (real.size === 0) return false;
    this.undone = [];
    const last = this.done[this.done.length - 1];
    if (merge && last && last.merge === merge && at - last.at <= this.mergeMs) {
      for (const [path, c] of real) {
        const had = last.changes.get(path);
        last.changes.set(path, { before: had ? had.before : c.before, after: c.after });
      }
      for (const [path, c] of last.changes) if (same(c.before, c.after)) last.changes.delete(path);
      last.at = at;
      last.where = { ...last.where, after: where.after };
      if (last.changes.size === 0) this.done.pop();
      return true;
    }
    this.done.push({ label, merge, changes: real, at, where });
    this.trim();
    return true;
  }

  // The step to undo (its changes to be put back to `before`), or null.
  undo() {
    const step = this.done.pop();
    if (!step) return null;
    this.undone.push(step);
    return step;
  }

  // The step to do again (its changes to be put to `after`), or null.
  redo() {
    const step = this.undone.pop();
    if (!step) return null;
    this.done.push(step);
    return step;
  }

  // Ends the run of merged changes: the next change is a step of its own.
  seal() {
    const last = this.done[this.done.length - 1];
    if (last) last.merge = null;
  }

  get undoLabel() { return this.done.length ? this.done[this.done.length - 1].label : null; }
  get redoLabel() { return this.undone.length ? this.undone[this.undone.length - 1].label : null; }

  // The oldest steps go once there are too many or they hold too much.
  trim() {
    const bytes = (s) => [...s.changes.values()].reduce((n, c) => n + (c.before ? c.before.length : 0) + (c.after ? c.after.length : 0), 0);
    let total = this.done.reduce((n, s) => n + bytes(s), 0);
    while (this.done.length > 1 && (this.done.length > this.maxSteps || total > this.maxBytes)) total -= bytes(this.done.shift());
  }
}

// Two files' bytes (or absences) alike.
export function same(a, b) {
  if (a === b) return true;
  if (!a || !b || a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}
