export { MiniFloat as default } from '../mini-float/MiniFloat';
