// What the benchmark needs to see of the main page, beside the stand-in's own reports: each input event
// of the question box, and the page's state (the question box's text, the scroll position of the
// conversation, the connection the page holds, its time origin, which a reload would change), sent when
// the service asks over that connection.
(function () {
  function report(fields) {
    fetch('/__report', {method: 'POST', body: JSON.stringify(fields)}).catch(function () {});
  }
  var log = document.getElementById('log');
  var question = document.getElementById('question');
  // A conversation long enough to scroll.
  for (var i = 1; i <= 40; i++) {
    var answer = document.createElement('div');
    answer.className = 'msg assistant';
    answer.textContent = i + '. 부칙의 경과규정은 개정 법률의 시행 전에 발생한 사항에 대하여 종전의 규정을 ' +
        '적용할지 여부를 정합니다. 시행일, 적용례, 경과조치의 순서로 작성합니다.';
    log.appendChild(answer);
  }
  question.addEventListener('input', function () {
    report({event: 'input', page: location.pathname, length: question.value.length, t: performance.now()});
  });
  var connection = null;
  var events = new EventSource('/__bench/events');
  events.addEventListener('hello', function (event) { connection = event.data; });
  events.addEventListener('state', function () {
    report({event: 'state', page: location.pathname, value: question.value, scroll: log.scrollTop,
            connection: connection, open: events.readyState === EventSource.OPEN,
            timeOrigin: performance.timeOrigin});
  });
})();
