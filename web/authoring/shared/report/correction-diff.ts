// The character diff of a correction: what the suggestion keeps of the original and what it
// changes, from a longest common subsequence.

export interface DiffRun {
  text: string;
  changed: boolean;
}

export interface CorrectionDiffRuns {
  original: DiffRun[];
  suggestion: DiffRun[];
}

/** A longest common subsequence; on a tie the walk back steps in the suggestion. */
export function commonSubsequence(a: readonly string[], b: readonly string[]): string[] {
  const m = a.length;
  const n = b.length;
  if (m === 0 || n === 0) return [];
  const width = n + 1;
  const table = new Uint32Array((m + 1) * width);
  for (let i = 1; i <= m; i++) {
    for (let j = 1; j <= n; j++) {
      table[i * width + j] =
        a[i - 1] === b[j - 1]
          ? table[(i - 1) * width + j - 1]! + 1
          : Math.max(table[(i - 1) * width + j]!, table[i * width + j - 1]!);
    }
  }
  const out: string[] = [];
  let i = m;
  let j = n;
  while (i > 0 && j > 0) {
    if (a[i - 1] === b[j - 1]) {
      out.push(a[i - 1]!);
      i--;
      j--;
    } else if (table[(i - 1) * width + j]! > table[i * width + j - 1]!) {
      i--;
    } else {
      j--;
    }
  }
  return out.reverse();
}

class Runs {
  readonly runs: DiffRun[] = [];
  private common = '';
  private changed = '';
  addCommon(ch: string) {
    this.closeChanged();
    this.common += ch;
  }
  addChanged(ch: string) {
    this.changed += ch;
  }
  closeCommon() {
    if (this.common) this.runs.push({ text: this.common, changed: false });
    this.common = '';
  }
  closeChanged() {
    if (this.changed) this.runs.push({ text: this.changed, changed: true });
    this.changed = '';
  }
  close() {
    this.closeChanged();
    this.closeCommon();
  }
}

export function correctionDiff(original: string, suggestion: string): CorrectionDiffRuns {
  // Code points, so a character outside the basic plane is never split in two.
  const a = Array.from(original);
  const b = Array.from(suggestion);
  const lcs = commonSubsequence(a, b);
  const left = new Runs();
  const right = new Runs();
  let i = 0;
  let j = 0;
  let k = 0;
  while (i < a.length || j < b.length) {
    const next = lcs[k];
    if (next !== undefined && a[i] === next && b[j] === next) {
      left.addCommon(a[i]!);
      right.addCommon(b[j]!);
      i++;
      j++;
      k++;
      continue;
    }
    left.closeCommon();
    right.closeCommon();
    // Each side stops at the next common character until the other side reaches it too.
    if (i < a.length && a[i] !== next) left.addChanged(a[i++]!);
    if (j < b.length && b[j] !== next) right.addChanged(b[j++]!);
  }
  left.close();
  right.close();
  return { original: left.runs, suggestion: right.runs };
}
