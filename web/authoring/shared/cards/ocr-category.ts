// What a screenshot is read as: the chat's category question and the editor's chooser offer the same.
import type { ChatMessage } from '../../../platform';

export type OcrCategory = NonNullable<NonNullable<ChatMessage['categorySelect']>['selected']>;
