// The DJ's look (theme, text scale, accessibility mode), applied before the
// page is first painted. Loaded as a plain blocking script at the top of every
// page's head, so it must stay a classic script with no imports and no
// requests: everything it needs is in localStorage "velmora.look":
//   {"theme": {"id": "nord", "tokens": {"--bg": "#2e3440", ...}},
//    "text_scale": 125, "a11y_mode": true}
// Every key is optional; a key that is absent or damaged leaves that part of
// the look at the style sheet's default, and a damaged entry never throws.
//
// Page modules reach it as window.velmoraLook:
//   read()     the stored look, cleaned ({} when nothing usable is stored)
//   apply(l)   shows look `l` on the page, undoing whatever the last apply set
//   save(p)    merges `p` into the stored look (a key given as null is
//              removed), stores it, applies the result and answers it
(function () {
  "use strict";

  var KEY = "velmora.look";
  var MIN_SCALE = 80, MAX_SCALE = 200;
  var root = document.documentElement;
  // The token names the last apply set, so the next one can take them away.
  var applied = [];

  function isObject(value) {
    return value !== null && typeof value === "object" && !Array.isArray(value);
  }

  // Only a well-formed theme survives: a string id and an object of "--"
  // names with text values (numbers become text).
  function cleanTheme(theme) {
    if (!isObject(theme) || typeof theme.id !== "string" || !theme.id || !isObject(theme.tokens)) return null;
    var tokens = {}, any = false;
    for (var name in theme.tokens) {
      if (!Object.prototype.hasOwnProperty.call(theme.tokens, name) || name.indexOf("--") !== 0) continue;
      var value = theme.tokens[name];
      if (typeof value === "number" && isFinite(value)) value = String(value);
      if (typeof value !== "string") continue;
      tokens[name] = value;
      any = true;
    }
    return any ? { id: theme.id, tokens: tokens } : null;
  }

  function clean(look) {
    var out = {};
    if (!isObject(look)) return out;
    var theme = cleanTheme(look.theme);
    if (theme) out.theme = theme;
    var scale = look.text_scale;
    if (typeof scale === "number" && Math.floor(scale) === scale && scale >= MIN_SCALE && scale <= MAX_SCALE)
      out.text_scale = scale;
    if (typeof look.a11y_mode === "boolean") out.a11y_mode = look.a11y_mode;
    return out;
  }

  function read() {
    try {
      var text = window.localStorage.getItem(KEY);
      return text ? clean(JSON.parse(text)) : {};
    } catch (err) {
      return {};  // storage blocked or the entry is not JSON
    }
  }

  function apply(look) {
    look = clean(look);
    var style = root.style;
    for (var i = 0; i < applied.length; i++) style.removeProperty(applied[i]);
    applied = [];
    if (look.theme) {
      for (var name in look.theme.tokens) {
        style.setProperty(name, look.theme.tokens[name]);
        applied.push(name);
      }
    }
    // A factor (1.25 for 125 %) that app.css multiplies into the root size.
    if (look.text_scale && look.text_scale !== 100) style.setProperty("--text-scale", String(look.text_scale / 100));
    else style.removeProperty("--text-scale");
    if (look.a11y_mode) root.setAttribute("data-a11y", "on");
    else root.removeAttribute("data-a11y");
    return look;
  }

  function save(partial) {
    var look = read();
    if (isObject(partial)) {
      for (var key in partial) {
        if (!Object.prototype.hasOwnProperty.call(partial, key)) continue;
        if (partial[key] === null || partial[key] === undefined) delete look[key];
        else look[key] = partial[key];
      }
    }
    look = clean(look);
    try {
      window.localStorage.setItem(KEY, JSON.stringify(look));
    } catch (err) {
      // Storage full or blocked: the look still shows on this page.
    }
    return apply(look);
  }

  window.velmoraLook = { read: read, apply: apply, save: save };
  try {
    apply(read());
  } catch (err) {
    // Never stop the page over its colours.
  }
})();
