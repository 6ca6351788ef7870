import { memo } from 'react';
import type { ChatMessage, Patient, PastReport } from '../../../platform';
import { categoryNames, type ClinicalAssessment, type ProofreadCategory, type ProofreadResult, type ReportDraft, type StyleManualChange } from '../../service';
import { CriteriaSelectCard, OcrCategorySelect, PatientCard, TemplateSelectCard } from '../cards';
import {
  BoilerplateSaveCard,
  StructuredFindingsForm,
  type BoilerplateFolderOption,
  type OcrCategory,
  type StructuredValues,
} from '../../shared';
import type { DoctorTemplateSchema, DoctorTemplateSummary } from '../../../panels/template-schema';
import { AssessmentCard, AssessmentLoading, assessmentShown } from './AssessmentCard';
import { ChoiceList, SubModeCards } from './ChoiceList';
import { DraftManualChanges } from './DraftManualChanges';
import { FinalReport, TransferDone } from './FinalReport';
import { ProofreadCard } from './ProofreadCard';
import { ReportDraftCard } from './ReportDraftCard';
import { sanitizeAgentMarkup } from './sanitize';
import { AgentAvatar } from './TypingIndicator';
import './messages.css';

/** What the bubble's cards report; the chat screen gives each the workflow operation named. */
export interface MessageBubbleHandlers {
  /** `handleChoice` */
  onChoice?: (messageId: string, choiceId: string) => void;
  /** `selectSubMode` */
  onSubmode?: (cardId: string) => void;
  /** `confirmPatient` */
  onConfirmPatient?: (patient: Patient, pastReports: PastReport[]) => void;
  /** `startScreenshotWithCategory`; without it the patient card has no screenshot button. */
  onPatientScreenshot?: () => void;
  /** `saveDraftEdit` */
  onSaveDraftEdit?: (draft: ReportDraft, messageId: string) => void;
  /** `selectCategory` */
  onCategorySelect?: (messageId: string, category: OcrCategory) => void;
  /** `cancelCategory` */
  onCategoryCancel?: (messageId: string) => void;
  /** `confirmCriteria` */
  onConfirmCriteria?: (criteriaId: string) => void;
  /** `confirmTemplate` */
  onConfirmTemplate?: (templateId: string) => void;
  /** `submitStructuredFindings` */
  onSubmitStructured?: (values: StructuredValues, freeText: string) => void;
  /** `handleBoilerplateSaved` */
  onBoilerplateSaved?: (messageId: string) => void;
  /** In a draft review the screen writes the ticks into the message; otherwise `handleCheckApproval`. */
  onProofreadApproval?: (messageId: string, approvedIds: string[]) => void;
  /** A proofreading tick changed: the ids now unticked. */
  onProofreadTicks?: (messageId: string, untickedIds: string[]) => void;
  /** The screen invokes `transfer_report` and then sets `transferSuccess`. */
  onTransfer?: (messageId: string, text: string) => Promise<void> | void;
}

export interface MessageBubbleProps extends MessageBubbleHandlers {
  message: ChatMessage;
  /** `chatPhase` is "check_approval". */
  isCheckApproval?: boolean;
  /** Its choices still act (false once the conversation has moved past them). */
  choicesLive?: boolean;
}

/** Whether the message takes the list's full width. */
export function isWideMessage(m: ChatMessage): boolean {
  return (
    !!m.reportDraft ||
    (m.copyableSections?.length ?? 0) > 0 ||
    !!m.proofread ||
    !!m.structuredForm ||
    !!m.boilerplateSave ||
    !!m.clinicalAssessmentLoading ||
    assessmentShown(m.clinicalAssessment as Partial<ClinicalAssessment> | undefined)
  );
}

// Memoised by its text: the conversation renders again on every frame of a streamed draft, and
// the other messages' markup need not be sanitised again each time.
const MessageContent = memo(function MessageContent({ content, agent }: { content: string; agent: boolean }) {
  if (!content) return null;
  if (agent) {
    return (
      <div
        className="vq-bubble vq-bubble--agent"
        // The workflow's own fragment, outside text already escaped; the allow-list keeps any
        // other markup (also from restored drafts) from running or being drawn.
        dangerouslySetInnerHTML={{ __html: sanitizeAgentMarkup(content) }}
      />
    );
  }
  return <div className="vq-bubble vq-bubble--doctor">{content}</div>;
});

export function MessageBubble({ message: m, isCheckApproval = false, choicesLive = true, ...on }: MessageBubbleProps) {
  const agent = m.role === 'agent';
  // The message record keeps report authoring's records opaque; these are their real shapes.
  const proofread = m.proofread as ProofreadResult | undefined;
  const assessment = m.clinicalAssessment as ClinicalAssessment | undefined;
  const manualChanges = (m.styleManualChanges ?? []) as unknown as StyleManualChange[];
  const sections = m.copyableSections ?? [];

  return (
    <div className={`vq-message vq-message--${agent ? 'agent' : 'doctor'}${isWideMessage(m) ? ' vq-message--wide' : ''}`}>
      {agent ? <AgentAvatar /> : null}
      <div className="vq-message__body">
        <MessageContent content={m.content} agent={agent} />
        {m.categorySelect ? (
          <OcrCategorySelect
            selected={m.categorySelect.selected}
            cancelled={m.categorySelect.cancelled}
            onSelect={(category) => on.onCategorySelect?.(m.id, category)}
            onCancel={() => on.onCategoryCancel?.(m.id)}
          />
        ) : null}
        {m.submodeCards?.length ? (
          <SubModeCards cards={m.submodeCards} selectedSubmode={m.selectedSubmode} onSubmode={on.onSubmode} />
        ) : null}
        {m.criteriaSelect ? (
          <CriteriaSelectCard
            items={m.criteriaSelect.items}
            selectedId={m.criteriaSelect.selectedId ?? undefined}
            confirmed={!!m.criteriaSelect.confirmed}
            onConfirm={(id) => on.onConfirmCriteria?.(id)}
          />
        ) : null}
        {m.templateSelect ? (
          <TemplateSelectCard
            templates={m.templateSelect.templates as unknown as DoctorTemplateSummary[]}
            selectedId={m.templateSelect.selectedId ?? undefined}
            confirmed={!!m.templateSelect.confirmed}
            onConfirm={(id) => on.onConfirmTemplate?.(id)}
          />
        ) : null}
        {m.structuredForm ? (
          <StructuredFindingsForm
            schema={m.structuredForm.schema as unknown as DoctorTemplateSchema}
            initialValues={m.structuredForm.findings}
            initialFreeText={m.structuredForm.freeText}
            confirmed={!!m.structuredForm.confirmed}
            onSubmit={(values, freeText) => on.onSubmitStructured?.(values, freeText)}
          />
        ) : null}
        {m.patientForm ? (
          <PatientCard
            patient={m.patientForm.patient}
            pastReports={m.patientForm.pastReports}
            confirmed={!!m.patientForm.confirmed}
            processing={!!m.patientForm.processing}
            screenshots={m.patientForm.screenshots}
            ocrCategory={m.patientForm.ocrCategory}
            onConfirm={(patient, reports) => on.onConfirmPatient?.(patient, reports)}
            onScreenshot={on.onPatientScreenshot}
          />
        ) : null}
        {proofread ? (
          <ProofreadCard
            messageId={m.id}
            result={proofread}
            editable={!!m.proofreadEditable && !m.proofreadApplied}
            ticksFinal={!!m.proofreadApplied}
            unticked={m.proofreadUnticked}
            confirmFirst={isCheckApproval && !m.reportDraft}
            onTicks={on.onProofreadTicks}
            onApproval={on.onProofreadApproval}
          />
        ) : null}
        {m.reportDraft ? (
          <ReportDraftCard
            draft={m.reportDraft as Partial<ReportDraft>}
            editable={!!m.draftEditable}
            streaming={!!m.streaming}
            onSave={on.onSaveDraftEdit ? (draft: ReportDraft) => on.onSaveDraftEdit?.(draft, m.id) : undefined}
          />
        ) : null}
        {manualChanges.length > 0 ? <DraftManualChanges changes={manualChanges} /> : null}
        {m.clinicalAssessmentLoading ? <AssessmentLoading /> : null}
        {!m.clinicalAssessmentLoading && assessment ? <AssessmentCard assessment={assessment} /> : null}
        {m.boilerplateSave ? (
          <BoilerplateSaveCard
            reportText={m.boilerplateSave.reportText}
            folders={m.boilerplateSave.folders as unknown as BoilerplateFolderOption[]}
            saved={!!m.boilerplateSave.saved}
            onSaved={() => on.onBoilerplateSaved?.(m.id)}
          />
        ) : null}
        {sections.length > 0 ? (
          <FinalReport
            messageId={m.id}
            sections={sections}
            transferSuccess={m.transferSuccess}
            transferError={m.transferError}
            onTransfer={on.onTransfer}
            notChecked={m.uncheckedCategories?.length ? categoryNames(m.uncheckedCategories as ProofreadCategory[]) : undefined}
          />
        ) : null}
        {m.transferSuccess ? <TransferDone /> : null}
        {m.choices?.length ? (
          <ChoiceList messageId={m.id} choices={m.choices} selectedChoice={m.selectedChoice} live={choicesLive} onChoice={on.onChoice} />
        ) : null}
      </div>
      {agent ? null : <img className="vq-avatar vq-avatar--doctor" src="/doctor-avatar.png" alt="医師" />}
    </div>
  );
}
