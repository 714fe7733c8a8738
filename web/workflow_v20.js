/*
 * OASIS_WORKFLOW: the Overview's next-step guidance and the split of the section list into the
 * clinical questions and the CMS technical reference sections. A pure model: it reads the state it
 * is given and never changes it.
 */
(function (root, factory) {
  var api = root.OASIS_WORKFLOW = factory(root, function need(name, file) { return root[name] || require(file); });
  if (typeof module === 'object' && module && module.exports) module.exports = api;
})(typeof window !== 'undefined' ? window : globalThis, function (root, need) {
  'use strict';

  var TECHNICAL_PREFIX = 'CMS v3.02 \u00b7';

  var ACTIONS = {
    noPatients: {
      step: 1,
      action: 'start',
      label: 'Start guided assessment',
      heading: 'Start with a fictional patient.',
      description: 'First save a test patient. The program will lead you directly to creating an assessment.'
    },
    noAssessments: {
      step: 2,
      action: 'start',
      label: 'Start an assessment',
      heading: 'Your patient is ready. Start an assessment.',
      description: 'Choose a saved patient, select the assessment reason, and begin entering questions.'
    },
    resume: {
      step: 2,
      action: 'resume',
      label: 'Continue latest draft',
      heading: 'Continue where you left off.',
      description: 'Open your latest draft, finish a section, and then review your saved answers.'
    }
  };

  function sizeOf(list) {
    return Array.isArray(list) ? list.length : 0;
  }

  function nextAction(state) {
    var s = state || {};
    var pick = sizeOf(s.patients) === 0 ? ACTIONS.noPatients
      : sizeOf(s.assessments) === 0 ? ACTIONS.noAssessments
        : ACTIONS.resume;
    // A fresh object each time, so a caller that decorates the result cannot change the next one.
    return {
      step: pick.step,
      action: pick.action,
      label: pick.label,
      heading: pick.heading,
      description: pick.description
    };
  }

  function isTechnical(section) {
    return typeof section === 'string' && section.indexOf(TECHNICAL_PREFIX) === 0;
  }

  function sectionGroups(sections) {
    var list = Array.isArray(sections) ? sections : [];
    return {
      clinical: list.filter(function (s) { return !isTechnical(s); }),
      technical: list.filter(isTechnical)
    };
  }

  return Object.freeze({
    nextAction: nextAction,
    sectionGroups: sectionGroups,
    isTechnical: isTechnical
  });
});
