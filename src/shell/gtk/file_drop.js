// The body of a function run in a script world of the shell's own (the page
// sees none of its state) for files dropped on the page, in two steps:
//   {drop, part: {index, name, type, size, data}}  a part of one file, its
//       bytes base64-coded, in order; the file is kept until the drop;
//   {drop, point: {x, y}, addresses}  the drop itself (addresses one per
//       line): the element at the
//       point gets dragenter and dragover, and drop when it takes the drag
//       (cancels dragover), else dragleave, each with the files and the
//       other addresses (text/uri-list), as a browser gives them.
const drops = (globalThis.selvaroDrops ??= new Map());
if (!drops.has(drop)) drops.set(drop, []);
const files = drops.get(drop);

const decode = (text) => {
  if (Uint8Array.fromBase64) return Uint8Array.fromBase64(text);
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes;
};

if (typeof part !== "undefined") {
  const file = (files[part.index] ??= { name: part.name, type: part.type, bytes: new Uint8Array(part.size), filled: 0 });
  const bytes = decode(part.data);
  file.bytes.set(bytes, file.filled);
  file.filled += bytes.length;
  return file.filled;
}

drops.delete(drop);
const links = addresses.split("\n").filter(Boolean);
const transfer = new DataTransfer();
// A file the shell could not read whole is left out.
for (const file of files)
  if (file && file.filled === file.bytes.length)
    transfer.items.add(new File([file.bytes], file.name, { type: file.type }));
if (links.length) {
  transfer.setData("text/uri-list", links.join("\r\n"));
  transfer.setData("text/plain", links.join("\n"));
}
const target = document.elementFromPoint(point.x, point.y) || document.documentElement;
const init = { bubbles: true, cancelable: true, composed: true, clientX: point.x, clientY: point.y };
const fire = (type) => {
  const event = new DragEvent(type, { ...init, dataTransfer: transfer });
  target.dispatchEvent(event);
  return event.defaultPrevented;
};
fire("dragenter");
if (fire("dragover")) {
  fire("drop");
  return "dropped";
}
fire("dragleave");
return "refused";
