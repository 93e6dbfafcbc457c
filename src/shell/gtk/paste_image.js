// The body of a function run in the page when the user pastes and the
// clipboard holds an image and no text: the page's paste event gets the image
// as a PNG file, as a browser gives it. `png` is the image, base64-coded.
const bytes = Uint8Array.from(atob(png), (character) => character.charCodeAt(0));
const data = new DataTransfer();
data.items.add(new File([bytes], "image.png", { type: "image/png" }));
const target = document.activeElement || document.body;
target.dispatchEvent(
  new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true, composed: true }),
);
