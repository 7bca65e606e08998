kmSetVar('a', 1) kmSetDataVar('b', 'x') kmGetVar('a') kmCmd('rec x') kmLog('hi') kmFileExists('a.txt') kmSystemMessage('m') kmSystemError('e')
