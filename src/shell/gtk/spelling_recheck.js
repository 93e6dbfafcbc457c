// The text of every text field is checked again: the engine checks the whole
// text of a field when spell checking is switched on for it, so each field's
// setting is switched off and back to what it was.
for (const field of document.querySelectorAll("textarea, input:not([type]), input[type=text], input[type=search]")) {
  if (!field.spellcheck || field.value === "") continue;
  const setting = field.getAttribute("spellcheck");
  field.spellcheck = false;
  if (setting === null) field.removeAttribute("spellcheck");
  else field.setAttribute("spellcheck", setting);
}
