// The progress strip: step number and label, always set together.
export type Step = readonly [step: number, label: string];

export const STEPS = {
  consultOpen: [0, ''],
  daySummary: [0, '本日のサマリー'],
  createSubMode: [1, '作成 ▸ サブモード'],
  draftLoading: [1, 'モード選択'],
  checkPatient: [1, 'チェック ▸ ① 患者情報'],
  createCriteria: [2, '作成 ▸ ① 判定基準'],
  createTemplate: [2, '作成 ▸ ① テンプレート選択'],
  createPatient: [2, '作成 ▸ ① 患者情報'],
  createPatientAfterCriteria: [2, '作成 ▸ ② 患者情報'],
  createPatientAfterTemplate: [3, '作成 ▸ ② 患者情報'],
  createFindings: [3, '作成 ▸ ② 所見入力'],
  createStructured: [4, '作成 ▸ ③ 構造化入力'],
  createDraft: [4, '作成 ▸ ③ 草案生成'],
  createFinalized: [5, '作成 ▸ ④ 確定'],
  checkReport: [2, 'チェック ▸ ② レポート入力'],
  checkResult: [3, 'チェック ▸ ③ 結果'],
  checkConfirmed: [4, 'チェック ▸ ④ 確定'],
} as const satisfies Record<string, Step>;
