<?xml version="1arm Pad">
    <PreGain value="12.0"/>ÿ
    <Mix value="50.0"/>
  </Fervane5>
</stat.0" encoding="UTF-8"?>
<state name="Warm Pad" pack="Keys">
  <Fervane5 loaded_preset="Warm Pad">
    <PreGain value="12.0"/>ÿ
    <Mix value="50.0"/>
  </Fervane5>
</state>
