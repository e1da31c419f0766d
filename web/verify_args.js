// velkaris-verify.js FILE --dir DIR is `velkaris-sim verify FILE --dir DIR`;
// `velkaris-verify.js tables` and `velkaris-verify.js verify ...` are as
// velkaris-sim's.
(function () {
  var args = process.argv.slice(2);
  if (args[0] !== 'tables' && args[0] !== 'verify' && args[0] !== 'run') args.unshift('verify');
  Module['arguments'] = args;
  Module['thisProgram'] = 'velkaris-verify';
})();
