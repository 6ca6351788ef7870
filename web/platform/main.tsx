import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { MainScreen } from './MainScreen';
import './main.css';

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <MainScreen />
    </StrictMode>,
  );
}
