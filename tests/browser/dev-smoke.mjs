import { setup } from './fixture.mjs';
const env = await setup();
await env.api('/settings', 'POST', { technicians: ['Karim', 'Sofiane'], deviceModels: ['iPhone 13', 'Redmi Note 11'] });
const seed = async ({ paid, status, cost, ...f }) => {
  let r = await env.api('/repairs', 'POST', f);
  if (paid) r = await env.api(`/repairs/${r.id}/payment`, 'POST', { amount: paid });
  if (cost) r = await env.api(`/repairs/${r.id}/cost`, 'POST', { label: 'écran', amount: cost });
  if (status) r = await env.api(`/repairs/${r.id}/status`, 'POST', { status });
  return r;
};
await seed({ deviceModel: 'iPhone 13', issue: 'Écran', customerName: 'Amine', customerPhone: '0551 23 45 67', price: 8500, paid: 3000, technicianName: 'Karim' });
await seed({ deviceModel: 'Redmi Note 11', issue: 'Flash', issue2: 'FRP', customerPhone: '0661 11 22 33', price: 2500, paid: 2500, cost: 800, status: 'PICKED_UP', technicianName: 'Sofiane' });
await seed({ deviceModel: 'iPhone 13', issue: 'Batterie', customerName: 'سارة', price: 6000, cost: 2000, status: 'COMPLETED', technicianName: 'Karim' });
await seed({ deviceModel: 'Samsung A52', issue: 'FRP', status: 'WAITING_PART', technicianName: 'Karim' });
await seed({ deviceModel: 'Oppo A54', issue: 'Écran', customerName: 'Yacine', price: 5000, cost: 1200, status: 'NOT_REPAIRED', technicianName: 'Sofiane' });
const page = await env.open();
for (const lang of ['fr', 'ar']) {
  if (lang === 'ar') await page.click('.langtog button:has-text("ع")');
  for (const v of ['dashboard', 'history', 'clients', 'reports', 'settings']) {
    await page.click(`.nav a[href="#/${v}"]`);
    await page.waitForTimeout(150);
    await page.screenshot({ path: `/work/main/test-artifacts/dev-${v}-${lang}.png`, fullPage: true });
  }
}
console.log('errors', page.errors.map(String));
await env.teardown();
