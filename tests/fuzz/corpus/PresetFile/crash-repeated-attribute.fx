<?xml version="1.0" encoding="UTF-8"?>
<preset name="Warm" name="Cold" pack="User"><state><Fervane5 value="1" value="2"/></state></preset>
