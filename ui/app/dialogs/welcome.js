/* The welcome dialog of a new shop. */

// Asks a new shop for its name, phone and address. The store takes a name
// only while it has none, so the dialog has no way out but a saved name.
// What was typed survives the redraw that a change of language causes.
const welcomeTyped = { storeName: '', phone: '', address: '' };

function openWelcome() {
  const typed = welcomeTyped;
  const bound = (key, attrs) => E('input', {
    class: 'input', type: 'text', value: typed[key], ...attrs, oninput: (e) => { typed[key] = e.target.value; },
  });
  const name = bound('storeName', { required: '' });
  const error = E('div', { class: 'lic-err hidden' }, t('nameRequired'));
  const start = E('button', { type: 'button', class: 'btn btn-primary' }, iconBtn(I.check), t('welcomeStart'));
  start.addEventListener('click', async () => {
    const storeName = typed.storeName.trim();
    error.classList.toggle('hidden', storeName !== '');
    if (!storeName) {
      name.focus();
      return;
    }
    await act(start, async () => {
      await api('/settings', {
        method: 'POST',
        body: { ...STATE.settings, storeName, phone: typed.phone.trim(), address: typed.address.trim(), lang: LANG },
      });
      await refreshStatus();
      closeModal();
      render();
    });
  });
  // A shop moving to a new computer starts from its backup instead; the
  // restore dialog leads back here.
  const restore = E('button', { type: 'button', class: 'btn btn-ghost' }, t('welcomeRestore'));
  restore.addEventListener('click', () => openRestore({ back: openWelcome }));
  const form = E('div', {},
    E('div', { class: 'row welcome-lang' }, E('span', { class: 'label' }, t('language')), langSwitch()),
    E('div', { class: 'form-grid' },
      fieldFull(t('storeName'), name),
      field(t('phone'), bound('phone', { class: 'input ltr', dir: 'ltr', type: 'tel' })),
      field(t('address'), bound('address'))),
    error);
  const restoreRow = E('div', { class: 'row welcome-restore' }, E('span', { class: 'hint' }, t('welcomeRestoreHint')), restore);
  openModal(t('welcome'), t('welcomeSub'), form, [actionsRow(null, start), restoreRow], { locked: true });
  name.focus();
}
