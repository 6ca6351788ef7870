// The generation from past reports: the analysis (shown in the hints panel) and the input
// template (which becomes the findings), started together from the reports the doctor chose.
import { str, openHintsPanel, type PastReport, type Patient } from '../../../platform';
import {
  fetchPastReportHints,
  generateInputTemplate,
  useTemplateFillStore,
  type InputTemplateRequest,
  type PastReportHints,
} from '../../service';
import { runGuard } from '../runs/case-guard';
import type { EditorStore } from '../store';
import { analysisTextOf, hintsRequestFor } from './intake';
import { newestFirst, reportLines } from './patient-rules';

export interface DocumentBundle {
  fileName: string;
  pageCount: number;
  text: string;
  expanded: boolean;
}

export const analysisFailed = (): PastReportHints => ({ summary: '', readingPoints: '', fullText: '分析に失敗しました', structuredData: null });

/** The hints panel with an analysis; its record carries no session, and a too long structured form stays out. */
export const openHintsFor = (analysis: PastReportHints, patientName: string, pastReportCount: number): Promise<void> =>
  openHintsPanel({
    summary: analysis.summary,
    readingPoints: analysis.readingPoints,
    fullText: analysis.fullText,
    patientName,
    pastReportCount,
    structuredData: analysis.structuredData,
  });

/** What the input template is asked for, or null when there is no text to base it on. */
export function templateRequestFor(chosen: readonly PastReport[], bundles: readonly DocumentBundle[], form: Patient): InputTemplateRequest | null {
  const sorted = newestFirst(chosen);
  const blocks = sorted.map((r) => {
    const head = [str(r.reportDate), str(r.modality)].filter((t) => t !== '').join(' ');
    const body = reportLines(r);
    return head === '' ? body : `[${head}]\n${body}`;
  });
  for (const b of bundles) if (b.text.trim() !== '') blocks.push(b.text);
  const text = blocks.join('\n---\n');
  if (text.trim() === '') return null;
  const newest = sorted[0];
  const patientContext: InputTemplateRequest['patientContext'] = { sex: str(form.gender), clinical_info: str(form.clinicalInfo) };
  if (typeof form.age === 'number' && Number.isFinite(form.age)) patientContext.age = form.age;
  return {
    pastReportText: text,
    // A date the sorting could not read is still the doctor's; only a missing one is "auto".
    pastReportDate: newest && str(newest.reportDate).trim() !== '' ? newest.reportDate : 'auto',
    pastReportModality: str(newest?.modality),
    currentModality: str(form.modality),
    patientContext,
  };
}

export interface GenerationInput {
  store: EditorStore;
  form: Patient;
  chosen: readonly PastReport[];
  bundles: readonly DocumentBundle[];
  /**
   * Asked before typed findings are replaced by the template; true replaces them. Findings that
   * are blank or already the template are replaced without asking.
   */
  confirmReplace: (template: string) => Promise<boolean>;
  /** Both calls have settled (before any question is answered). */
  onCallsSettled?: () => void;
}

/**
 * Runs both calls (the caller has already saved the form); settles once any question is answered.
 * Both belong to the case they were started in: answers that come after it has ended (a new
 * report, a draft load, a sign-out) are dropped, so nothing of this patient reaches the next.
 */
export async function runPastReportGeneration({ store, form, chosen, bundles, confirmReplace, onCallsSettled }: GenerationInput): Promise<void> {
  const text = analysisTextOf(chosen, bundles.map((b) => b.text));
  const g = runGuard(store);
  g.act.setAiGeneratingMessage('過去レポートを分析中...');

  const analysis = (async () => {
    try {
      const hints = await fetchPastReportHints(hintsRequestFor(text, form));
      // Sizes only: the analysis is about a patient and stays out of the console.
      console.log('[PastReportAnalysis] API response:', {
        summary: hints.summary.length,
        readingPoints: hints.readingPoints.length,
        fullText: hints.fullText.length,
        structuredData: hints.structuredData !== null && hints.structuredData !== undefined,
      });
      if (!g.live()) return;
      g.act.setPastReportAnalysis(hints);
      await openHintsFor(hints, str(form.name), chosen.length);
    } catch (e) {
      console.error('[PastReportAnalysis] failed:', e);
      g.act.setPastReportAnalysis(analysisFailed());
    }
  })();

  const applyTemplate = g.guard((templateText: string) => {
    useTemplateFillStore.getState().activateTemplateMode(templateText, 'editor');
    store.getState().setFindingsText(templateText);
  });
  // The question about typed findings waits for the doctor, not for the busy message.
  let question: { template: string } | null = null;
  const template = (async () => {
    const request = templateRequestFor(chosen, bundles, form);
    if (!request) return;
    try {
      const { template_text } = await generateInputTemplate(request);
      // An empty template has nothing to fill in; it must not wipe the findings.
      if (!g.live() || template_text.trim() === '') return;
      const findings = store.getState().findingsText;
      if (findings.trim() !== '' && findings !== template_text) question = { template: template_text };
      else applyTemplate(template_text);
    } catch (e) {
      console.error('[template] generateInputTemplate failed:', e);
    }
  })();

  await Promise.all([analysis, template]);
  g.act.setAiGeneratingMessage(null);
  onCallsSettled?.();
  const asked = question as { template: string } | null;
  if (asked && g.live() && (await confirmReplace(asked.template))) applyTemplate(asked.template);
}
