/* The history's exports: their rows, the workbook and the PDF, the PDF's
   font loaded on first use, and the shaping of Arabic text for it. */
import { RequestError } from '../api.js';
import { balance, faultsText, margin } from '../arithmetic.js';
import { dateText } from '../format.js';
import { loadScript } from '../libraries.js';
import { shopSettings } from '../state.js';
import { statusLabel } from '../statuses.js';

// One row per repair for the two exports; the keys are the workbook's headings.
function exportRows(rs) {
  return rs.map((r) => {
    const m = margin(r);
    return {
      Ref: r.reference,
      Date: dateText(r.createdAt),
      Tel: r.customerPhone || '',
      Client: r.customerName || '',
      Modele: r.deviceModel,
      Panne: faultsText(r),
      Verse: r.amountPaid || 0,
      Reste: balance(r),
      Prix: r.price ?? 0,
      Benefice: m == null ? '' : m,
      Statut: statusLabel(r.status),
    };
  });
}

export async function exportXLS(rs) {
  await loadScript('/vendor/xlsx.min.js');
  const { XLSX } = window;
  const book = XLSX.utils.book_new();
  XLSX.utils.book_append_sheet(book, XLSX.utils.json_to_sheet(exportRows(rs)), 'Historique');
  XLSX.writeFile(book, 'quorel-repair-historique.xlsx');
}

// The PDF's font: DejaVu Sans has the Latin letters, the "—" dash, the narrow
// spaces of French amounts and every joined form of the Arabic letters. At
// 740 kB it is fetched on the first PDF export, not at page start, and kept
// for the next ones; a failed fetch is forgotten so that the next export
// tries again.
const PDF_FONT = 'DejaVuSans';
let pdfFontLoad = null;

function loadPdfFont() {
  if (!pdfFontLoad) {
    pdfFontLoad = fetchPdfFont().catch((err) => {
      pdfFontLoad = null;
      throw err;
    });
  }
  return pdfFontLoad;
}

// The font file as the binary string jsPDF's virtual file system takes.
async function fetchPdfFont() {
  const lost = () => {
    throw new RequestError('network');
  };
  const res = await fetch('/vendor/' + PDF_FONT + '.ttf').catch(lost);
  if (!res.ok) throw new RequestError('status', res.status);
  const bytes = new Uint8Array(await res.arrayBuffer().catch(lost));
  let binary = '';
  // In slices: spreading the whole file into one call overflows the stack.
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return binary;
}

// Each Arabic letter's forms [isolated, final, initial, medial], read from the
// presentation-form blocks, where they follow each other in that order; a
// letter that joins only the one before it has the first two. The main block
// wins over the extended one, which also holds some Uyghur-only forms.
// Tatweel joins on both sides and keeps its one shape.
const ARABIC_FORMS = arabicForms();

function arabicForms() {
  const forms = new Map([['\u0640', Array(4).fill('\u0640')]]);
  for (const [first, last] of [[0xfe80, 0xfef4], [0xfb50, 0xfbff]]) {
    const block = new Map();
    for (let code = first; code <= last; code++) {
      const letter = String.fromCharCode(code).normalize('NFKC');
      if (letter.length !== 1 || letter >= '\ufb00') continue;
      if (!block.has(letter)) block.set(letter, []);
      block.get(letter).push(String.fromCharCode(code));
    }
    for (const [letter, list] of block) if (!forms.has(letter)) forms.set(letter, list);
  }
  return forms;
}

// Lam followed by an alef is always written as one ligature [isolated, final].
const LAM_ALEF = new Map(['\u0622', '\u0623', '\u0625', '\u0627'].map((alef, i) =>
  [alef, [String.fromCharCode(0xfef5 + 2 * i), String.fromCharCode(0xfef6 + 2 * i)]]));

const VOWEL_MARK = /\p{Mn}/u;

// Arabic letters in the forms their neighbours call for, still in reading
// order: jsPDF draws one glyph per character and a PDF font joins nothing by
// itself. Vowel marks sit between letters without breaking their joins. NFC
// first joins up letters typed in two parts, such as alef then hamza.
function shapeArabic(text) {
  const chars = [...text.normalize('NFC')];
  const letterFrom = (i, step) => {
    let j = i + step;
    while (VOWEL_MARK.test(chars[j] || '')) j += step;
    return j;
  };
  const formCount = (i) => (ARABIC_FORMS.get(chars[i]) || []).length;
  let shaped = '';
  for (let i = 0; i < chars.length; i++) {
    const forms = ARABIC_FORMS.get(chars[i]);
    if (!forms) {
      shaped += chars[i];
      continue;
    }
    const next = letterFrom(i, 1);
    const joinsBefore = forms.length >= 2 && formCount(letterFrom(i, -1)) === 4;
    const ligature = chars[i] === '\u0644' && LAM_ALEF.get(chars[next]);
    if (ligature) {
      shaped += ligature[joinsBefore ? 1 : 0] + chars.slice(i + 1, next).join('');
      i = next;
      continue;
    }
    const joinsAfter = forms.length === 4 && formCount(next) >= 2;
    shaped += forms[joinsBefore ? (joinsAfter ? 3 : 1) : (joinsAfter ? 2 : 0)];
  }
  return shaped;
}

// Whether a text reads right to left: its first letter decides, as with
// dir="auto" on the page.
function isRtl(text) {
  const letter = /\p{L}/u.exec(text);
  return letter != null && /[\p{Script=Arabic}\p{Script=Hebrew}]/u.test(letter[0]);
}

// Every text the document draws, AutoTable's cells included, is shaped here
// and handed to jsPDF's BiDi pass with its direction and with brackets
// mirrored. Left to itself that pass reads each line as left to right, which
// puts "هاتف" after "Oppo A15" and leaves "(" and ")" facing the wrong way.
// A caller may still set the direction itself.
function drawInDisplayOrder(doc) {
  const drawText = doc.text;
  doc.text = (text, x, y, options, transform) => {
    const lines = [text].flat();
    const shaped = Array.isArray(text) ? lines.map(shapeArabic) : shapeArabic(text);
    return drawText.call(doc, shaped, x, y, {
      isInputRtl: isRtl(lines.join(' ')),
      ...options,
      isInputVisual: false,
      isOutputVisual: true,
      isOutputRtl: false,
      isSymmetricSwapping: true,
    }, transform);
  };
}

// jsPDF's own Arabic shaper would run again on the shaped text and turn
// "الله" into a ligature the font lacks, which prints as nothing.
function dropJspdfShaper(doc) {
  const events = doc.internal.events;
  for (const [token, [handler]] of Object.entries(events.getTopics().preProcessText || {})) {
    if (handler === window.jspdf.jsPDF.API.processArabic) events.unsubscribe(token);
  }
}

export async function exportPDF(rs) {
  const [font] = await Promise.all([
    loadPdfFont(),
    loadScript('/vendor/jspdf.min.js').then(() => loadScript('/vendor/jspdf.autotable.min.js')),
  ]);
  const doc = new window.jspdf.jsPDF({ orientation: 'landscape' });
  doc.addFileToVFS(PDF_FONT + '.ttf', font);
  doc.addFont(PDF_FONT + '.ttf', PDF_FONT, 'normal');
  dropJspdfShaper(doc);
  drawInDisplayOrder(doc);
  doc.setFont(PDF_FONT, 'normal');
  doc.setFontSize(14);
  // The title is French: an Arabic shop name stays on its left.
  doc.text((shopSettings().storeName || 'Quorel Repair') + ' — Historique', 14, 14, { isInputRtl: false });
  doc.autoTable({
    startY: 20,
    styles: { font: PDF_FONT, fontSize: 8 },
    // The fixed French headings keep the bold Helvetica they always had.
    headStyles: { font: 'helvetica', fontStyle: 'bold', fillColor: [37, 99, 235] },
    head: [['Réf', 'Date', 'Tél', 'Client', 'Modèle', 'Panne', 'Versé', 'Reste', 'Prix', 'Bénéf.', 'Statut']],
    body: exportRows(rs).map((row) => Object.values(row)),
  });
  doc.save('quorel-repair-historique.pdf');
}
