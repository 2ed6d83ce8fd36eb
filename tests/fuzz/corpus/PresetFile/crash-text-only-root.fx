<?xml ve+rsion="1.&0" enDistEg="UTF-8"?>
<state name="Warm Padstate"ck="Keys">
  0" encoding="U?T-"F8>e="0meta#x
  </F</Ferv<stateane5>
</sta<statete>
