'use strict';
// Frozen inputs for the engine tests: a module that writes into what it was given throws (the
// modules run in strict mode) instead of passing by accident.

function deepFreeze(value) {
  if (value && typeof value === 'object' && !Object.isFrozen(value)) {
    Object.freeze(value);
    for (const key of Object.keys(value)) deepFreeze(value[key]);
  }
  return value;
}

// A frozen copy, for data the test itself goes on using unfrozen.
const frozenCopy = (value) => deepFreeze(JSON.parse(JSON.stringify(value)));

module.exports = { deepFreeze, frozenCopy };
