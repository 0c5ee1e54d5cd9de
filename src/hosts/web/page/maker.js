(function () {
  'use strict';
  window.yulecardMaker = function (hooks) { window.yulecardModule = hooks.module; };
})();
