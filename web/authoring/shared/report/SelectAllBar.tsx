// The row above a list of corrections that selects all or none of them and counts the chosen:
// the chat's check card and the editor's correction list. Each keeps its own look and count text.
export interface SelectAllBarProps {
  selected: number;
  total: number;
  /** After "selected/total": the chat's card reads "件 選択中", the editor's list "件選択". */
  countSuffix: string;
  onAll: () => void;
  onNone: () => void;
  classes: { row: string; button: string; count: string };
}

export function SelectAllBar({ selected, total, countSuffix, onAll, onNone, classes }: SelectAllBarProps) {
  return (
    <div className={classes.row}>
      <button type="button" className={classes.button} onClick={onAll}>
        ✅ 全件承認
      </button>
      <button type="button" className={classes.button} onClick={onNone}>
        ⬜ 全件除外
      </button>
      <span className={classes.count}>
        {selected}/{total}
        {countSuffix}
      </span>
    </div>
  );
}
