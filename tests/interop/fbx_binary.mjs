// Reads binary FBX 7.x records into a tree, each property with its value and
// the file offset of its data, so planted faults can edit values in place.
import zlib from 'node:zlib';

const SCALARS = { Y: [2, 'readInt16LE'], C: [1, 'readUInt8'], I: [4, 'readInt32LE'], F: [4, 'readFloatLE'],
  D: [8, 'readDoubleLE'], L: [8, 'readBigInt64LE'] };
const ARRAYS = { f: [4, 'readFloatLE'], d: [8, 'readDoubleLE'], l: [8, 'readBigInt64LE'], i: [4, 'readInt32LE'],
  b: [1, 'readUInt8'] };

export function readFbx(buf) {
  if (buf.toString('latin1', 0, 23) !== 'Kaydara FBX Binary  \0\x1a\0') throw new Error('not a binary FBX file');
  const version = buf.readUInt32LE(23);
  const wide = version >= 7500;
  const uint = (at) => (wide ? Number(buf.readBigUInt64LE(at)) : buf.readUInt32LE(at));
  const size = wide ? 8 : 4;
  let pos = 27;

  function property() {
    const type = String.fromCharCode(buf[pos++]);
    if (SCALARS[type]) {
      const [n, read] = SCALARS[type];
      const p = { type, at: pos, value: buf[read](pos) };
      pos += n;
      return p;
    }
    if (type === 'S' || type === 'R') {
      const n = buf.readUInt32LE(pos);
      const p = { type, at: pos + 4, value: type === 'S' ? buf.toString('latin1', pos + 4, pos + 4 + n) : buf.subarray(pos + 4, pos + 4 + n) };
      pos += 4 + n;
      return p;
    }
    if (ARRAYS[type]) {
      const [n, read] = ARRAYS[type];
      const count = buf.readUInt32LE(pos), encoding = buf.readUInt32LE(pos + 4), length = buf.readUInt32LE(pos + 8);
      const raw = buf.subarray(pos + 12, pos + 12 + length);
      const data = encoding === 1 ? zlib.inflateSync(raw) : raw;
      const value = [...Array(count).keys()].map((k) => data[read](k * n));
      const p = { type, at: encoding === 0 ? pos + 12 : -1, value };
      pos += 12 + length;
      return p;
    }
    throw new Error(`unknown property type ${type} at ${pos - 1}`);
  }

  function node() {
    const end = uint(pos), count = uint(pos + size);
    const nameLength = buf[pos + 3 * size];
    if (end === 0) {
      pos += 3 * size + 1;
      return null;
    }
    const name = buf.toString('latin1', pos + 3 * size + 1, pos + 3 * size + 1 + nameLength);
    pos += 3 * size + 1 + nameLength;
    const props = [...Array(count).keys()].map(() => property());
    const children = [];
    while (pos < end) {
      const child = node();
      if (!child) break;
      children.push(child);
    }
    if (pos !== end) throw new Error(`${name} ends at ${pos}, its record says ${end}`);
    return { name, props, children };
  }

  const top = [];
  for (;;) {
    const n = node();
    if (!n) break;
    top.push(n);
  }
  return { version, top };
}

export function child(n, name) {
  return n.children.find((c) => c.name === name);
}

// The P entry of a Properties70 node by its name.
export function property70(n, name) {
  return child(n, 'Properties70')?.children.find((p) => p.props[0].value === name);
}
