// The choices more than one flow offers, and the one way a flow writes a choice. Every flow
// may import this module; it imports no flow, so the flows hand over to each other one way.
import type { ChatChoice } from '../../../../platform';
import { useCapabilitiesStore, type IntegrationCapabilities } from '../../../service';
import type { FlowContext } from '../context';
import { BR, modeTag, type ModeTagKind } from '../messages';

/** A choice whose id is its action. */
export const choice = (action: string, label: string, icon: string): ChatChoice => ({ id: action, action, label, icon });

/** The sources of a report's patient, by what the hospital-system link offers. */
export function patientSourceChoices(caps: IntegrationCapabilities | null): ChatChoice[] {
  const linked = caps?.has_api === true && caps.api_healthy === true;
  return [
    ...(linked ? [choice('api_fetch', 'システム連携で自動取得', '🔗')] : []),
    choice('screenshot', 'PACSからスクリーンショット貼付', '📷'),
    ...(linked ? [choice('id_search', '患者IDで検索', '🔍')] : []),
    choice('continue', '前回の続きから', '📋'),
  ];
}

/** The fixed sources of a check. */
export const CHECK_SOURCE_CHOICES: readonly ChatChoice[] = [
  choice('screenshot', '📷 スクショで取得', '📷'),
  choice('id_search', '✏️ 患者IDを手入力', '✏️'),
  choice('skip_patient', 'スキップして続行', '⏩'),
];

/**
 * The sources message of report creation: the sub-mode's tag and the patient sources. The
 * capabilities are fetched (and awaited) when none are held yet, or when the last call failed:
 * a failure is no answer, so it must not hide the hospital-system sources until the next day.
 */
export async function offerPatientSources(ctx: FlowContext, subMode: ModeTagKind = 'normal'): Promise<void> {
  const caps = useCapabilitiesStore.getState();
  const current = caps.capabilities && !caps.failed ? caps.capabilities : await caps.fetchCapabilities();
  ctx.agent(`${modeTag(subMode)}${BR}患者情報を取得します：`, {
    choices: patientSourceChoices(useCapabilitiesStore.getState().capabilities ?? current),
  });
  ctx.setPhase('patient_method');
}

/** The draft choices after a generation. */
export function draftChoices({ withCorrections = false, offerManual = false } = {}): ChatChoice[] {
  return [
    choice('confirm_draft', withCorrections ? '校正を確認して確定する' : 'この内容で確定する', '✅'),
    choice('regenerate_draft', '修正指示を入力して再生成', '🔄'),
    ...(offerManual ? [choice('apply_manual', 'マニュアルを適用', '📋')] : []),
  ];
}
