export function AgentAvatar() {
  return (
    <div className="vq-avatar vq-avatar--agent" aria-hidden="true">
      VQ
    </div>
  );
}

export function TypingIndicator() {
  return (
    <div className="vq-message vq-message--agent vq-message--typing">
      <AgentAvatar />
      <div className="vq-bubble vq-bubble--agent vq-typing">
        <span className="vq-typing__dot" />
        <span className="vq-typing__dot" />
        <span className="vq-typing__dot" />
      </div>
    </div>
  );
}
