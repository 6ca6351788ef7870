// The schema of the emergency template, following the sub-mode and the chosen template.
import { useEffect, useRef } from 'react';
import { fetchDoctorTemplateSchema } from '../../service';
import { useEditor, useEditorStoreApi } from '../store';

/**
 * Loads the chosen template's schema while the sub-mode is "emergency"; clears it in any other
 * sub-mode; with no template chosen it keeps what is loaded. `onSchemaLoaded` runs after each
 * schema taken, so the screen can give the structured input its default height again.
 */
export function useEmergencyTemplateSchema(onSchemaLoaded: () => void): void {
  const store = useEditorStoreApi();
  const subMode = useEditor((s) => s.reportSubMode);
  const templateId = useEditor((s) => s.templateId);
  const loaded = useRef(onSchemaLoaded);
  useEffect(() => {
    loaded.current = onSchemaLoaded;
  });

  useEffect(() => {
    if (subMode !== 'emergency') {
      store.getState().setTemplateSchema(null);
      return;
    }
    if (templateId === null) return;
    // The newest choice wins: an answer that arrives after the template or the sub-mode changed
    // (or after the screen went) belongs to a choice no longer made, and is dropped.
    let current = true;
    fetchDoctorTemplateSchema(templateId).then(
      ({ schema }) => {
        if (!current) return;
        const s = store.getState();
        s.setTemplateSchema(schema);
        s.setStructuredFindings(null);
        s.setEmergencyFreeText('');
        loaded.current();
      },
      () => {
        if (current) store.getState().setTemplateSchema(null);
      },
    );
    return () => {
      current = false;
    };
  }, [store, subMode, templateId]);
}
