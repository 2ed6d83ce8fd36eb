<?xml ve+rsion="1.0" encoding="UTF-8"?>
<state name="Warm Pad"ck="Keys">
  <Fervane5 loaded_preset="Warm Pad">
   <?xml version="1.0" encoding="UTF-8"?>e="00.0&#x
  </F</Fervane5>
</state>
