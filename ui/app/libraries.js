/* Loading the script libraries the page uses only now and then: the
   history's exports, the printed papers' codes, the zip of every record. */
import { RequestError } from './api.js';
import { element } from './format.js';

// These libraries weigh more than the rest of the page together, so each is
// loaded once, on the first use that needs it; a failed load is forgotten
// so that the next use tries again.
const loadedScripts = new Map();

export function loadScript(src) {
  if (!loadedScripts.has(src)) {
    loadedScripts.set(src, new Promise((resolve, reject) => {
      const script = element('script', {
        src,
        onload: resolve,
        onerror: () => {
          loadedScripts.delete(src);
          script.remove();
          reject(new RequestError('network'));
        },
      });
      document.head.append(script);
    }));
  }
  return loadedScripts.get(src);
}
