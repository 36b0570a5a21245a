// SPDX-License-Identifier: MIT
// The third-party files of the front end are what the pages rely on: the
// display font is one variable WOFF2 file of the Latin subset with exactly
// the weight and optical-size axes, beside its licence; the three icons are
// 20px SVGs beside theirs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { brotliDecompressSync } from 'node:zlib';

const asset = (path) => readFile(new URL(`../../assets/${path}`, import.meta.url));

// The table tags a WOFF2 directory can name by index.
const KNOWN_TAGS = [
  'cmap', 'head', 'hhea', 'hmtx', 'maxp', 'name', 'OS/2', 'post', 'cvt ', 'fpgm', 'glyf', 'loca',
  'prep', 'CFF ', 'VORG', 'EBDT', 'EBLC', 'gasp', 'hdmx', 'kern', 'LTSH', 'PCLT', 'VDMX', 'vhea',
  'vmtx', 'BASE', 'GDEF', 'GPOS', 'GSUB', 'EBSC', 'JSTF', 'MATH', 'CBDT', 'CBLC', 'COLR', 'CPAL',
  'SVG ', 'sbix', 'acnt', 'avar', 'bdat', 'bloc', 'bsln', 'cvar', 'fdsc', 'feat', 'fmtx', 'fvar',
  'gvar', 'hsty', 'just', 'lcar', 'mort', 'morx', 'opbd', 'prop', 'trak', 'Zapf', 'Silf', 'Glat',
  'Gloc', 'Feat', 'Sill',
];

function readBase128(bytes, at) {
  let value = 0;
  for (let i = 0; i < 5; i += 1) {
    const byte = bytes[at.offset++];
    value = value * 128 + (byte & 0x7f);
    if (!(byte & 0x80)) return value;
  }
  throw new Error('bad UIntBase128');
}

// The tables of a WOFF2 file, decompressed, by tag.
function woff2Tables(bytes) {
  assert.equal(bytes.subarray(0, 4).toString('latin1'), 'wOF2');
  const numTables = bytes.readUInt16BE(12);
  const compressedSize = bytes.readUInt32BE(20);
  const at = { offset: 48 };
  const directory = [];
  for (let i = 0; i < numTables; i += 1) {
    const flags = bytes[at.offset++];
    let tag;
    if ((flags & 0x3f) === 63) {
      tag = bytes.subarray(at.offset, at.offset + 4).toString('latin1');
      at.offset += 4;
    } else {
      tag = KNOWN_TAGS[flags & 0x3f];
    }
    const version = flags >> 6;
    const length = readBase128(bytes, at);
    const transformed = tag === 'glyf' || tag === 'loca' ? version === 0 : version !== 0;
    directory.push({ tag, length: transformed ? readBase128(bytes, at) : length });
  }
  const data = brotliDecompressSync(bytes.subarray(at.offset, at.offset + compressedSize));
  const tables = new Map();
  let offset = 0;
  for (const { tag, length } of directory) {
    tables.set(tag, data.subarray(offset, offset + length));
    offset += length;
  }
  assert.equal(offset, data.length, 'the stream holds exactly the listed tables');
  return tables;
}

test('the display font: variable, weight 100-900 and optical size 9-144, a Latin subset', async () => {
  const tables = woff2Tables(await asset('brand/fraunces-latin-var.woff2'));
  const fvar = tables.get('fvar');
  assert.ok(fvar, 'a variable font');
  const axesAt = fvar.readUInt16BE(4);
  const count = fvar.readUInt16BE(8);
  const size = fvar.readUInt16BE(10);
  const axes = [];
  for (let i = 0; i < count; i += 1) {
    const at = axesAt + i * size;
    axes.push([fvar.subarray(at, at + 4).toString('latin1'), fvar.readInt32BE(at + 4) / 65536, fvar.readInt32BE(at + 12) / 65536]);
  }
  assert.deepEqual(axes.sort(), [['opsz', 9, 144], ['wght', 100, 900]]);
  assert.equal(tables.get('maxp').readUInt16BE(4), 245, 'glyphs of the Latin subset');
  const name = tables.get('name').toString('latin1');
  assert.ok(name.includes('F\0r\0a\0u\0n\0c\0e\0s') || name.includes('Fraunces'), 'the family is Fraunces');
});

test('the font and the icons come with their licence texts', async () => {
  const ofl = (await asset('brand/OFL.txt')).toString('utf8');
  assert.match(ofl, /SIL Open Font License, Version 1\.1/u);
  assert.match(ofl, /Fraunces Project Authors/u);
  const mit = (await asset('icons/fluent/LICENSE')).toString('utf8');
  assert.match(mit, /^MIT License\n\nCopyright \(c\) 2020 Microsoft Corporation\n/u);
  assert.match(mit, /Permission is hereby granted, free of charge/u);
});

test('the three icons are 20px SVGs that a mask can use', async () => {
  for (const name of ['pin-20-regular', 'pin-20-filled', 'reorder-20-regular']) {
    const svg = (await asset(`icons/fluent/${name}.svg`)).toString('utf8');
    assert.match(svg, /^<svg xmlns="http:\/\/www\.w3\.org\/2000\/svg" width="20" height="20" viewBox="0 0 20 20">/u, name);
    assert.match(svg, /<path d="[^"]+"\/><\/svg>\s*$/u, name);
    assert.doesNotMatch(svg, /<script|href=|url\(/u, `${name} refers to nothing else`);
  }
});
