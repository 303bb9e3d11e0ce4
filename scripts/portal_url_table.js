#!/usr/bin/env node
// Writes src/desktop/portal/tests/portal_address_table.inc: what Node's own WHATWG URL
// parser makes of each typed portal address, so the address tests compare our host parser
// with an independent implementation without needing Node in CI.
//   node scripts/portal_url_table.js
'use strict';
const fs = require('fs');
const path = require('path');

const inputs = [
  // schemes and the https:// added to a bare name
  'portal.example.com', '  Portal.Example.COM/some/path  ', 'https://portal.example.com/',
  'HTTPS://PORTAL.EXAMPLE.COM', 'http://portal.example.com', 'ftp://portal.example.com',
  'wss://portal.example.com', 'file:///etc/passwd', 'file://portal/x', 'foo://portal.example.com',
  'mailto:someone@example.com', 'https:portal.example.com', 'https:///portal.example.com',
  'https:\\\\portal.example.com', 'https://portal.example.com\\path', 'javascript://x',
  // paths, queries and fragments
  'portal.example.com/a/b?c=d#e', 'portal.example.com?x=1', 'portal.example.com#frag',
  'portal.example.com/?next=://elsewhere', 'localhost:8443/x?y=://z', 'https://portal.example.com/..',
  // ports
  'portal.example.com:443', 'portal.example.com:8443', 'portal.example.com:0',
  'portal.example.com:65535', 'portal.example.com:65536', 'portal.example.com:08443',
  'portal.example.com:000443', 'portal.example.com:', 'portal.example.com:abc',
  'portal.example.com:-1', 'portal.example.com:1.5', 'portal.example.com:80',
  'http://portal.example.com:443', 'portal.example.com:99999999999999999999',
  // IPv4 forms
  '127.0.0.1', '0x7f.1', '0177.0.0.1', '2130706433', '127.1', '1.2.3', '1.2.3.4.5', '256.0.0.1',
  '1.2.3.256', '0x', '0X10.0.0.1', '1.2.3.4.', '1.2.3.4..', '09.1.1.1', '1.0x', 'portal.123',
  '123.portal', '0xffffffff', '4294967295', '4294967296', '1.2.65535', '1.2.65536',
  '1.0xffffff', '1.0x1000000', '0x0.0x0.0x0.0x100', '00000000000000000001', '1..2', '.1.2.3.4',
  '1.2.3.4:8443', '0.0.0.0', '1.2.3.08', '1.2.3.0x', '0xg.1', '1e2', '192.168.0.1.example',
  // IPv6 literals
  '[::1]', '[0:0:0:0:0:0:0:1]', '[2001:DB8::1]', '[2001:db8:0:0:1:0:0:1]',
  '[2001:db8::1:0:0:1]', '[::ffff:192.168.0.1]', '[1:2:3:4:5:6:7:8]', '[1:2:3:4:5:6:7:8:9]',
  '[::1', '[:1]', '[1::2::3]', '[::1]:8443', '[::1]:443', '[fe80::1%25eth0]', '[0::]',
  '[1:0:0:2:0:0:0:3]', '[::1.2.3]', '[::1.2.3.4.5]', '[::]', '[1:2:3:4:5:6:7::]',
  '[::1:2:3:4:5:6:7]', '[1:2:3:4:5:6:1.2.3.4]', '[1:2:3:4:5:6:7:1.2.3.4]', '[::256.0.0.1]',
  '[::01.2.3.4]', '[12345::]', '[g::]', '[]', '[::1]x', 'x[::1]', '[::0x1.2.3.4]', '[1:]',
  '[0:0:1:0:0:1:0:0]',
  // international and odd domains
  'Bücher.example', 'xn--bcher-kva.example', 'ÄÖÜ.de', 'faß.de', '日本語.jp', '☃.net',
  'xn--a.com', 'ex%41mple.com', 'ex%2Fample.com', 'ex%2fample.com', 'ex%ample.com', '%zz.com',
  'ex%00ample.com', 'ex ample.com', 'a..b', '-a.com', 'a-.com', 'ab--c.com', 'xn--.com',
  '\u00ADsoft.com', 'EXAMPLE\u3002COM', '\uFF45\uFF58\uFF41\uFF4D\uFF50\uFF4C\uFF45.com',
  'a\u200Db.com', '\u0627\u0031.com', 'portal.example.com.', 'a<b.com', 'a>b.com', 'a^b.com',
  'a|b.com', 'a%7Cb.com', 'a*b.com', 'a_b.com', 'a!b.com', "a'b.com", 'a"b.com', 'a{b}.com',
  'a`b.com', 'a%25b.com', 'ex%C3%BCmple.com', 'ex%FFmple.com', 'xn--bücher.example',
  'XN--BCHER-KVA.EXAMPLE', 'a\u0000b.com', 'a\u007Fb.com', 'a\u0085b.com', '\u00E9.\u0031',
  '\u2488.com', 'a\uFFFDb.com', 'xn--ls8h.la', 'fa\u00DF.xn--a', '1.2.3.\uFF14',
  // tabs, new lines and white space
  'port\tal.example.com', 'portal.exa\nmple.com', '\u00A0portal.example.com\u3000',
  '\u0001portal.example.com', 'portal.example.com\u0001', '\tportal.example.com\r\n',
  // credentials and empty hosts
  'user@portal.example.com', 'user:pw@portal.example.com', ':pw@portal.example.com',
  '@portal.example.com', ':@portal.example.com', 'user@', 'a@b@portal.example.com',
  'https://', 'https://:443', 'https://?x', 'https://#x', 'https:// ', 'https://@', '', '   ',
  '://portal.example.com', '1https://portal.example.com', 'ht tps://portal.example.com',
];

function trimWhiteSpace(text) {
  return text.replace(/^\p{White_Space}+|\p{White_Space}+$/gu, '');
}

function expectation(typed) {
  const trimmed = trimWhiteSpace(typed);
  if (trimmed === '') return ['Empty', ''];
  const text = trimmed.includes('://') ? trimmed : 'https://' + trimmed;
  let url;
  try {
    url = new URL(text);
  } catch (e) {
    return ['NotAnAddress', ''];
  }
  if (url.protocol !== 'https:') return ['HttpsOnly', ''];
  if (url.username !== '' || url.password !== '') return ['Credentials', ''];
  if (url.hostname === '') return ['NoComputer', ''];
  return ['Address', 'https://' + url.host];
}

// Every byte outside printable ASCII as a three-digit octal escape, which no following
// character can extend.
function cppString(text) {
  let out = '"';
  for (const byte of Buffer.from(text, 'utf8')) {
    if (byte === 0x22 || byte === 0x5c) out += '\\' + String.fromCharCode(byte);
    else if (byte >= 0x20 && byte < 0x7f && byte !== 0x3f) out += String.fromCharCode(byte);
    else out += '\\' + byte.toString(8).padStart(3, '0');
  }
  return out + '"sv';
}

const lines = [
  '// Generated by scripts/portal_url_table.js with Node ' + process.version +
      '\'s URL parser; do not edit.',
  '// {typed address, what validate_portal_address must give, the address when it is one}',
];
for (const typed of inputs) {
  const [kind, address] = expectation(typed);
  lines.push(`{${cppString(typed)}, AddressOutcome::${kind}, ${cppString(address)}},`);
}
const out = path.join(__dirname, '..', 'src', 'desktop', 'portal', 'tests', 'portal_address_table.inc');
fs.writeFileSync(out, lines.join('\n') + '\n');
console.log(`wrote ${inputs.length} rows to ${out}`);
