<?xml version="1.0" encoding="UTF-8"?>
<preset name="Café" pack="User"><state/></preset>
