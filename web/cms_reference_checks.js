/* KAVEL | Halvane: CMS field lookup for catalog items.
 * The editor asks, for every item row, whether the item code is an official CMS v3.02 tag and, if
 * so, which field entry describes it (kind, section, active reasons, published codes). */
(function (root, factory) {
  var api = root.OASIS_CMS_REFERENCE_CHECKS = factory(root, function need(name, file) { return root[name] || require(file); });
  if (typeof module === 'object' && module && module.exports) module.exports = api;
})(typeof window !== 'undefined' ? window : globalThis, function (root, need) {
  'use strict';

  let fieldsCache = null;
  function fields() {
    if (fieldsCache) return fieldsCache;
    const reference = need('OASIS_CMS_V302', './cms_v302_reference.js');
    if (reference && reference.fields) fieldsCache = reference.fields;
    return fieldsCache;
  }

  // Only the table's own keys count: item codes such as "constructor" or "__proto__" must not
  // resolve to properties inherited by every object.
  function official(code) {
    const table = fields();
    if (!table || typeof code !== 'string' || code === '') return null;
    if (!Object.prototype.hasOwnProperty.call(table, code)) return null;
    return table[code] || null;
  }

  const api = Object.freeze({ official });
  return api;
});
