// The aggregation window's state: the loaded export and its query, the session banner, the
// comment stage of each member key and the confirmations, and the draft dialog. It lives as
// long as the window's page (hiding the window keeps it).
import { defineStore } from '../../platform';
import type { CheckupLoadResult } from '../dataset';

export const INITIAL_STATUS = '（CSVファイル未選択）';

export type ConfirmIntent = 'summary' | 'report';

export interface ActiveQuery {
  trigger: string;
  from: number | null;
  to: number | null;
}

export interface PendingConfirm {
  key: string;
  stage: string;
  intent: ConfirmIntent;
}

export interface AggregationState {
  viewReady: boolean;
  loaded: CheckupLoadResult | null;
  pathInput: string;
  statusLine: string;
  /** The load result's warning about laboratory columns, shown under the status line. */
  loadWarning: string;
  csvLoading: boolean;
  loadError: string;
  dropActive: boolean;
  codeFilter: string;
  yearFrom: string;
  yearTo: string;
  activeQuery: ActiveQuery | null;
  selectedCode: string | null;
  sessionExpired: boolean;
  stageByKey: ReadonlyMap<string, string>;
  stageSettledKeys: ReadonlySet<string>;
  /** Keys whose stage call failed: their drafts are not copied as final until confirmed. */
  stageFailedKeys: ReadonlySet<string>;
  confirmedKeys: ReadonlySet<string>;
  dismissedKeys: ReadonlySet<string>;
  pendingConfirm: PendingConfirm | null;
  draftOpen: boolean;
  set(changes: Partial<Omit<AggregationState, 'set' | 'addKey'>>): void;
  addKey(set: 'stageSettledKeys' | 'stageFailedKeys' | 'confirmedKeys' | 'dismissedKeys', key: string): void;
}

export const useAggregationStore = defineStore<AggregationState>((set, get) => ({
  viewReady: false,
  loaded: null,
  pathInput: '',
  statusLine: INITIAL_STATUS,
  loadWarning: '',
  csvLoading: false,
  loadError: '',
  dropActive: false,
  codeFilter: '',
  yearFrom: '',
  yearTo: '',
  activeQuery: null,
  selectedCode: null,
  sessionExpired: false,
  stageByKey: new Map(),
  stageSettledKeys: new Set(),
  stageFailedKeys: new Set(),
  confirmedKeys: new Set(),
  dismissedKeys: new Set(),
  pendingConfirm: null,
  draftOpen: false,
  set: (changes) => set(changes),
  addKey(name, key) {
    const current = get()[name];
    if (current.has(key)) return;
    set({ [name]: new Set([...current, key]) });
  },
}));
