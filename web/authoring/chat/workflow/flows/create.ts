// Report creation: the sub-mode's preparation, the findings step, the streamed generation with
// its proofreading notes, the style manual, the clinical assessment and the input template.
import type { PastReport, Patient, SubMode } from '../../../../platform';
import type { FlowContext } from '../context';

export async function selectSubMode(_ctx: FlowContext, _subMode: SubMode): Promise<void> {}

export async function confirmCriteria(_ctx: FlowContext, _criteriaId: string): Promise<void> {}

export async function confirmTemplate(_ctx: FlowContext, _templateId: string): Promise<void> {}

export async function submitStructuredFindings(
  _ctx: FlowContext,
  _findings: Record<string, string | string[]>,
  _freeText: string,
): Promise<void> {}

/** After the patient is confirmed or skipped: the structured form or the findings prompt. */
export async function enterFindingsStep(_ctx: FlowContext, _patient: Patient, _pastReports: PastReport[]): Promise<void> {}

/** Typed findings in findings_input. */
export async function generateFromFindings(_ctx: FlowContext, _text: string): Promise<void> {}

export async function generateTemplate(_ctx: FlowContext): Promise<void> {}
