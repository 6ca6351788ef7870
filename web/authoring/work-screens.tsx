// The main window's chat screen, given what it reads of the editor's state: the two work modes
// import nothing of each other, so they meet here.
import { ChatScreen as ChatWorkScreen } from './chat';
import { useEditorStore } from './editor/store';

const editorTemplateId = () => useEditorStore.getState().templateId;

export function ChatScreen() {
  return <ChatWorkScreen candidateTemplateId={editorTemplateId} />;
}
