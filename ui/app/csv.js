/* CSV files as spreadsheet programs read them: cells quoted where needed,
   one line per row, UTF-8 with its byte-order mark. */

// One CSV cell: line breaks become spaces, so that every row is one line,
// and a cell holding a comma, a quote or a space at either end is quoted.
function csvCell(value) {
  if (value == null) return '';
  const text = String(value).replace(/\r\n|[\r\n\u0085\u2028\u2029]/g, ' ');
  return /[",]|^\s|\s$/.test(text) ? '"' + text.replace(/"/g, '""') + '"' : text;
}

// A table as CSV text: `columns` are [header, value of a row]; its header
// row, then one line per row, each line ended by CRLF, the whole preceded
// by a byte-order mark so that spreadsheet programs read it as UTF-8
// (Arabic included).
export function csvText(columns, rows) {
  const lines = [columns.map(([name]) => csvCell(name)).join(',')];
  for (const row of rows) lines.push(columns.map(([, value]) => csvCell(value(row))).join(','));
  return '\ufeff' + lines.join('\r\n') + '\r\n';
}
