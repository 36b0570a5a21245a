// SPDX-License-Identifier: MIT
// The company sign-in page that stands in for single sign-on.

function escapeHtml(text) {
  return String(text).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);
}

export function loginPage(people) {
  const buttons = people
    .map((p) => `<button name="email" value="${escapeHtml(p.email)}">${escapeHtml(p.nickname)} <small>${escapeHtml(p.email)}</small></button>`)
    .join('\n');
  return `<!doctype html>
<html lang="en">
<head><meta charset="utf-8"><title>Company sign-in</title>
<style>body{font:16px system-ui,sans-serif;max-width:28rem;margin:4rem auto}button{display:block;width:100%;margin:.5rem 0;padding:.75rem;text-align:left}small{color:#666}</style>
</head>
<body>
<h1>Company sign-in</h1>
<p>Choose the account to continue as.</p>
<form method="post" action="/auth/login">
${buttons}
</form>
</body>
</html>
`;
}
