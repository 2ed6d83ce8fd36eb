<?xml version="1.0" encoding="UTF-8"?>

<Preset name="Default" preset_name="Default" pack="Factory" tags="init,clean"
        comments="The processor as it starts: nothing added but a gentle 2:1 compressor. A clean place to begin."
        producer="Quillmere Software" product_name="Fervane 5" product_version="9.37">
  <asset/>
  <Fervane5 numOfMods="1" numOfMetaMods="0" numOfMidiMods="0">
    <intPlugEnabled UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
                    UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
                    QIndex="0" pitch_QIndex="1" value="1.0">
      <Automator/>
    </intPlugEnabled>
    <Mix UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
         UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" units="%"
         QIndex="0" pitch_QIndex="1" value="100.0">
      <Automator/>
    </Mix>
    <PreGain UnQ_Prop_CurrentRange_min="-100.0" UnQ_Prop_CurrentRange_max="24.0"
             UnQ_Prop_MaxRange_min="-100.0" UnQ_Prop_MaxRange_max="24.0" units="dB"
             QIndex="0" pitch_QIndex="1" value="0.0">
      <Automator/>
    </PreGain>
    <Fatten UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
            UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" units="%"
            QIndex="0" pitch_QIndex="1" value="0.0">
      <Automator/>
    </Fatten>
    <DistB UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
           UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" units="%"
           QIndex="0" pitch_QIndex="1" value="0.0">
      <Automator/>
    </DistB>
    <DistC UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
           UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" units="%"
           QIndex="0" pitch_QIndex="1" value="0.0">
      <Automator/>
    </DistC>
    <DistD UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
           UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" units="%"
           QIndex="0" pitch_QIndex="1" value="0.0">
      <Automator/>
    </DistD>
    <DistE UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
           UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" units="%"
           QIndex="0" pitch_QIndex="1" value="0.0">
      <Automator/>
    </DistE>
    <Low UnQ_Prop_CurrentRange_min="-80.0" UnQ_Prop_CurrentRange_max="6.0"
         UnQ_Prop_MaxRange_min="-80.0" UnQ_Prop_MaxRange_max="6.0" units="dB"
         QIndex="0" pitch_QIndex="1" value="0.0">
      <Automator/>
    </Low>
    <Mid UnQ_Prop_CurrentRange_min="-80.0" UnQ_Prop_CurrentRange_max="6.0"
         UnQ_Prop_MaxRange_min="-80.0" UnQ_Prop_MaxRange_max="6.0" units="dB"
         QIndex="0" pitch_QIndex="1" value="0.0">
      <Automator/>
    </Mid>
    <MidHi UnQ_Prop_CurrentRange_min="-80.0" UnQ_Prop_CurrentRange_max="6.0"
           UnQ_Prop_MaxRange_min="-80.0" UnQ_Prop_MaxRange_max="6.0" units="dB"
           QIndex="0" pitch_QIndex="1" value="0.0">
      <Automator/>
    </MidHi>
    <Hi UnQ_Prop_CurrentRange_min="-80.0" UnQ_Prop_CurrentRange_max="6.0"
        UnQ_Prop_MaxRange_min="-80.0" UnQ_Prop_MaxRange_max="6.0" units="dB"
        QIndex="0" pitch_QIndex="1" value="0.0">
      <Automator/>
    </Hi>
    <Threshold UnQ_Prop_CurrentRange_min="-60.0" UnQ_Prop_CurrentRange_max="0.0"
               UnQ_Prop_MaxRange_min="-60.0" UnQ_Prop_MaxRange_max="0.0" units="dB"
               QIndex="0" pitch_QIndex="1" value="-15.0">
      <Automator/>
    </Threshold>
    <Ratio UnQ_Prop_CurrentRange_min="0.1000000014901161" UnQ_Prop_CurrentRange_max="1.0"
           UnQ_Prop_MaxRange_min="0.1000000014901161" UnQ_Prop_MaxRange_max="1.0"
           units="" QIndex="0" pitch_QIndex="1" value="0.5">
      <Automator/>
    </Ratio>
    <Attack UnQ_Prop_CurrentRange_min="0.009999999776482582" UnQ_Prop_CurrentRange_max="400.0"
            UnQ_Prop_MaxRange_min="0.009999999776482582" UnQ_Prop_MaxRange_max="400.0"
            units="ms" QIndex="0" pitch_QIndex="1" value="15.00000381469727">
      <Automator/>
    </Attack>
    <Release UnQ_Prop_CurrentRange_min="0.1000000014901161" UnQ_Prop_CurrentRange_max="5000.0"
             UnQ_Prop_MaxRange_min="0.1000000014901161" UnQ_Prop_MaxRange_max="5000.0"
             units="ms" QIndex="0" pitch_QIndex="1" value="349.9999694824219">
      <Automator/>
    </Release>
    <Gain UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="24.0"
          UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="24.0" units="dB"
          QIndex="0" pitch_QIndex="1" value="0.0">
      <Automator/>
    </Gain>
    <inNode>
      <PreGain UnQ_Prop_CurrentRange_min="-100.0" UnQ_Prop_CurrentRange_max="24.0"
               UnQ_Prop_MaxRange_min="-100.0" UnQ_Prop_MaxRange_max="24.0" units="dB"
               QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </PreGain>
      <Pan UnQ_Prop_CurrentRange_min="-100.0" UnQ_Prop_CurrentRange_max="100.0"
           UnQ_Prop_MaxRange_min="-100.0" UnQ_Prop_MaxRange_max="100.0"
           units="%" QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Pan>
      <Mute UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
            UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
            QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Mute>
      <Solo UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
            UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
            QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Solo>
    </inNode>
    <outNode>
      <Gain UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="24.0"
            UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="24.0" units="dB"
            QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Gain>
      <Pan UnQ_Prop_CurrentRange_min="-100.0" UnQ_Prop_CurrentRange_max="100.0"
           UnQ_Prop_MaxRange_min="-100.0" UnQ_Prop_MaxRange_max="100.0"
           units="%" QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Pan>
      <Mute UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
            UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
            QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Mute>
      <Solo UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
            UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
            QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Solo>
    </outNode>
    <mod0 modType="0"/>
    <Compressor numOfMods="1" numOfMetaMods="0" numOfMidiMods="0" compressorMode="0"
                midCompBy="0" sideCompBy="2" useMidSideMode="0" enabled0="1"
                set0="1" filterType0="7" topology0="13" use_L0="1" use_R0="1"
                enabled1="1" set1="1" filterType1="7" topology1="13" use_L1="1"
                use_R1="1" enabled2="1" set2="1" filterType2="7" topology2="13"
                use_L2="1" use_R2="1" enabled3="1" set3="1" filterType3="7" topology3="13"
                use_L3="1" use_R3="1" enabled4="0" set4="0" filterType4="7" topology4="13"
                use_L4="1" use_R4="1" enabled5="0" set5="0" filterType5="7" topology5="13"
                use_L5="1" use_R5="1" enabled6="0" set6="0" filterType6="7" topology6="13"
                use_L6="1" use_R6="1" enabled7="0" set7="0" filterType7="7" topology7="13"
                use_L7="1" use_R7="1" enabled8="0" set8="0" filterType8="7" topology8="13"
                use_L8="1" use_R8="1" enabled9="0" set9="0" filterType9="7" topology9="13"
                use_L9="1" use_R9="1" useLimiter="1" limThreshold="-6.0" limAtt="100.0"
                limRel="10000.0">
      <intPlugEnabled UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
                      UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
                      QIndex="0" pitch_QIndex="1" value="1.0">
        <Automator/>
      </intPlugEnabled>
      <Mix UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
           UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" units="%"
           QIndex="0" pitch_QIndex="1" value="100.0">
        <Automator/>
      </Mix>
      <PreGain UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="20.0"
               UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="20.0" units="dB"
               QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </PreGain>
      <Threshold UnQ_Prop_CurrentRange_min="-60.0" UnQ_Prop_CurrentRange_max="0.0"
                 UnQ_Prop_MaxRange_min="-60.0" UnQ_Prop_MaxRange_max="0.0" units="dB"
                 QIndex="0" pitch_QIndex="1" value="-15.0">
        <Automator/>
      </Threshold>
      <Ratio UnQ_Prop_CurrentRange_min="0.1000000014901161" UnQ_Prop_CurrentRange_max="1.0"
             UnQ_Prop_MaxRange_min="0.1000000014901161" UnQ_Prop_MaxRange_max="1.0"
             units="" QIndex="0" pitch_QIndex="1" value="0.5">
        <Automator/>
      </Ratio>
      <Attack UnQ_Prop_CurrentRange_min="0.009999999776482582" UnQ_Prop_CurrentRange_max="400.0"
              UnQ_Prop_MaxRange_min="0.009999999776482582" UnQ_Prop_MaxRange_max="400.0"
              units="ms" QIndex="0" pitch_QIndex="1" value="15.00000381469727">
        <Automator/>
      </Attack>
      <Release UnQ_Prop_CurrentRange_min="0.1000000014901161" UnQ_Prop_CurrentRange_max="5000.0"
               UnQ_Prop_MaxRange_min="0.1000000014901161" UnQ_Prop_MaxRange_max="5000.0"
               units="ms" QIndex="0" pitch_QIndex="1" value="349.9999694824219">
        <Automator/>
      </Release>
      <Knee UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
            UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
            QIndex="0" pitch_QIndex="1" value="0.5">
        <Automator/>
      </Knee>
      <Lookahead UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="10.0"
                 UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="10.0" units="ms"
                 QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Lookahead>
      <PostGain UnQ_Prop_CurrentRange_min="-80.0" UnQ_Prop_CurrentRange_max="24.0"
                UnQ_Prop_MaxRange_min="-80.0" UnQ_Prop_MaxRange_max="24.0" units="dB"
                QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </PostGain>
      <AutoMakeup UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
                  UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
                  QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </AutoMakeup>
      <Sidechain UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
                 UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
                 QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Sidechain>
      <MidSideMode UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="4.0"
                   UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="4.0" units=""
                   QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </MidSideMode>
      <StereoLink UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
                  UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" units="%"
                  QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </StereoLink>
      <AutoRelease UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
                   UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
                   QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </AutoRelease>
      <UsePeak UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
               UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
               QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </UsePeak>
      <SoftClip UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
                UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" units="%"
                QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </SoftClip>
      <Saturation UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
                  UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" units="%"
                  QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Saturation>
      <TanHSaturation UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
                      UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" units="%"
                      QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </TanHSaturation>
      <inNode>
        <Volume UnQ_Prop_CurrentRange_min="-80.0" UnQ_Prop_CurrentRange_max="6.0"
                UnQ_Prop_MaxRange_min="-80.0" UnQ_Prop_MaxRange_max="6.0" units="dB"
                QIndex="0" pitch_QIndex="1" value="0.0">
          <Automator/>
        </Volume>
        <Pan UnQ_Prop_CurrentRange_min="-100.0" UnQ_Prop_CurrentRange_max="100.0"
             UnQ_Prop_MaxRange_min="-100.0" UnQ_Prop_MaxRange_max="100.0"
             units="%" QIndex="0" pitch_QIndex="1" value="0.0">
          <Automator/>
        </Pan>
        <Mute UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
              UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
              QIndex="0" pitch_QIndex="1" value="0.0">
          <Automator/>
        </Mute>
        <Solo UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
              UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
              QIndex="0" pitch_QIndex="1" value="0.0">
          <Automator/>
        </Solo>
      </inNode>
      <outNode>
        <Volume UnQ_Prop_CurrentRange_min="-80.0" UnQ_Prop_CurrentRange_max="6.0"
                UnQ_Prop_MaxRange_min="-80.0" UnQ_Prop_MaxRange_max="6.0" units="dB"
                QIndex="0" pitch_QIndex="1" value="0.0">
          <Automator/>
        </Volume>
        <Pan UnQ_Prop_CurrentRange_min="-100.0" UnQ_Prop_CurrentRange_max="100.0"
             UnQ_Prop_MaxRange_min="-100.0" UnQ_Prop_MaxRange_max="100.0"
             units="%" QIndex="0" pitch_QIndex="1" value="0.0">
          <Automator/>
        </Pan>
        <Mute UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
              UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
              QIndex="0" pitch_QIndex="1" value="0.0">
          <Automator/>
        </Mute>
        <Solo UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
              UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
              QIndex="0" pitch_QIndex="1" value="0.0">
          <Automator/>
        </Solo>
      </outNode>
      <mod0 modType="0"/>
      <DetectorEQ>
        <Mix UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
             UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" units="%"
             QIndex="0" pitch_QIndex="1" value="100.0">
          <Automator/>
        </Mix>
        <PostGain UnQ_Prop_CurrentRange_min="-12.0" UnQ_Prop_CurrentRange_max="12.0"
                  UnQ_Prop_MaxRange_min="-12.0" UnQ_Prop_MaxRange_max="12.0" units=""
                  QIndex="0" pitch_QIndex="1" value="0.0">
          <Automator/>
        </PostGain>
        <Freq1 UnQ_Prop_CurrentRange_min="20.0" UnQ_Prop_CurrentRange_max="20000.0"
               UnQ_Prop_MaxRange_min="20.0" UnQ_Prop_MaxRange_max="20000.0"
               units="Hz" QIndex="0" pitch_QIndex="1" value="94.40000152587891">
          <Automator/>
        </Freq1>
        <Res1 UnQ_Prop_CurrentRange_min="0.1000000014901161" UnQ_Prop_CurrentRange_max="10.0"
              UnQ_Prop_MaxRange_min="0.1000000014901161" UnQ_Prop_MaxRange_max="10.0"
              units="" QIndex="0" pitch_QIndex="1" value="2.0">
          <Automator/>
        </Res1>
        <Drive1 UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
                UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
                QIndex="0" pitch_QIndex="1" value="0.5">
          <Automator/>
        </Drive1>
        <Slope1 UnQ_Prop_CurrentRange_min="12.0" UnQ_Prop_CurrentRange_max="96.0"
                UnQ_Prop_MaxRange_min="12.0" UnQ_Prop_MaxRange_max="96.0" units="dB/Oct"
                QIndex="0" pitch_QIndex="1" value="12.0">
          <Automator/>
        </Slope1>
        <Freq2 UnQ_Prop_CurrentRange_min="20.0" UnQ_Prop_CurrentRange_max="20000.0"
               UnQ_Prop_MaxRange_min="20.0" UnQ_Prop_MaxRange_max="20000.0"
               units="Hz" QIndex="0" pitch_QIndex="1" value="429.0">
          <Automator/>
        </Freq2>
        <Res2 UnQ_Prop_CurrentRange_min="0.1000000014901161" UnQ_Prop_CurrentRange_max="10.0"
              UnQ_Prop_MaxRange_min="0.1000000014901161" UnQ_Prop_MaxRange_max="10.0"
              units="" QIndex="0" pitch_QIndex="1" value="2.0">
          <Automator/>
        </Res2>
        <Drive2 UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
                UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
                QIndex="0" pitch_QIndex="1" value="0.5">
          <Automator/>
        </Drive2>
        <Slope2 UnQ_Prop_CurrentRange_min="12.0" UnQ_Prop_CurrentRange_max="96.0"
                UnQ_Prop_MaxRange_min="12.0" UnQ_Prop_MaxRange_max="96.0" units="dB/Oct"
                QIndex="0" pitch_QIndex="1" value="12.0">
          <Automator/>
        </Slope2>
        <Freq3 UnQ_Prop_CurrentRange_min="20.0" UnQ_Prop_CurrentRange_max="20000.0"
               UnQ_Prop_MaxRange_min="20.0" UnQ_Prop_MaxRange_max="20000.0"
               units="Hz" QIndex="0" pitch_QIndex="1" value="1452.200073242188">
          <Automator/>
        </Freq3>
        <Res3 UnQ_Prop_CurrentRange_min="0.1000000014901161" UnQ_Prop_CurrentRange_max="10.0"
              UnQ_Prop_MaxRange_min="0.1000000014901161" UnQ_Prop_MaxRange_max="10.0"
              units="" QIndex="0" pitch_QIndex="1" value="2.0">
          <Automator/>
        </Res3>
        <Drive3 UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
                UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
                QIndex="0" pitch_QIndex="1" value="0.5">
          <Automator/>
        </Drive3>
        <Slope3 UnQ_Prop_CurrentRange_min="12.0" UnQ_Prop_CurrentRange_max="96.0"
                UnQ_Prop_MaxRange_min="12.0" UnQ_Prop_MaxRange_max="96.0" units="dB/Oct"
                QIndex="0" pitch_QIndex="1" value="12.0">
          <Automator/>
        </Slope3>
        <Freq4 UnQ_Prop_CurrentRange_min="20.0" UnQ_Prop_CurrentRange_max="20000.0"
               UnQ_Prop_MaxRange_min="20.0" UnQ_Prop_MaxRange_max="20000.0"
               units="Hz" QIndex="0" pitch_QIndex="1" value="4940.2001953125">
          <Automator/>
        </Freq4>
        <Res4 UnQ_Prop_CurrentRange_min="0.1000000014901161" UnQ_Prop_CurrentRange_max="10.0"
              UnQ_Prop_MaxRange_min="0.1000000014901161" UnQ_Prop_MaxRange_max="10.0"
              units="" QIndex="0" pitch_QIndex="1" value="2.0">
          <Automator/>
        </Res4>
        <Drive4 UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
                UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
                QIndex="0" pitch_QIndex="1" value="0.5">
          <Automator/>
        </Drive4>
        <Slope4 UnQ_Prop_CurrentRange_min="12.0" UnQ_Prop_CurrentRange_max="96.0"
                UnQ_Prop_MaxRange_min="12.0" UnQ_Prop_MaxRange_max="96.0" units="dB/Oct"
                QIndex="0" pitch_QIndex="1" value="12.0">
          <Automator/>
        </Slope4>
        <Freq5 UnQ_Prop_CurrentRange_min="20.0" UnQ_Prop_CurrentRange_max="20000.0"
               UnQ_Prop_MaxRange_min="20.0" UnQ_Prop_MaxRange_max="20000.0"
               units="Hz" QIndex="0" pitch_QIndex="1" value="800.0">
          <Automator/>
        </Freq5>
        <Res5 UnQ_Prop_CurrentRange_min="0.1000000014901161" UnQ_Prop_CurrentRange_max="10.0"
              UnQ_Prop_MaxRange_min="0.1000000014901161" UnQ_Prop_MaxRange_max="10.0"
              units="" QIndex="0" pitch_QIndex="1" value="2.0">
          <Automator/>
        </Res5>
        <Drive5 UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
                UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
                QIndex="0" pitch_QIndex="1" value="0.5">
          <Automator/>
        </Drive5>
        <Slope5 UnQ_Prop_CurrentRange_min="12.0" UnQ_Prop_CurrentRange_max="96.0"
                UnQ_Prop_MaxRange_min="12.0" UnQ_Prop_MaxRange_max="96.0" units="dB/Oct"
                QIndex="0" pitch_QIndex="1" value="12.0">
          <Automator/>
        </Slope5>
        <Freq6 UnQ_Prop_CurrentRange_min="20.0" UnQ_Prop_CurrentRange_max="20000.0"
               UnQ_Prop_MaxRange_min="20.0" UnQ_Prop_MaxRange_max="20000.0"
               units="Hz" QIndex="0" pitch_QIndex="1" value="800.0">
          <Automator/>
        </Freq6>
        <Res6 UnQ_Prop_CurrentRange_min="0.1000000014901161" UnQ_Prop_CurrentRange_max="10.0"
              UnQ_Prop_MaxRange_min="0.1000000014901161" UnQ_Prop_MaxRange_max="10.0"
              units="" QIndex="0" pitch_QIndex="1" value="2.0">
          <Automator/>
        </Res6>
        <Drive6 UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
                UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
                QIndex="0" pitch_QIndex="1" value="0.5">
          <Automator/>
        </Drive6>
        <Slope6 UnQ_Prop_CurrentRange_min="12.0" UnQ_Prop_CurrentRange_max="96.0"
                UnQ_Prop_MaxRange_min="12.0" UnQ_Prop_MaxRange_max="96.0" units="dB/Oct"
                QIndex="0" pitch_QIndex="1" value="12.0">
          <Automator/>
        </Slope6>
        <Freq7 UnQ_Prop_CurrentRange_min="20.0" UnQ_Prop_CurrentRange_max="20000.0"
               UnQ_Prop_MaxRange_min="20.0" UnQ_Prop_MaxRange_max="20000.0"
               units="Hz" QIndex="0" pitch_QIndex="1" value="800.0">
          <Automator/>
        </Freq7>
        <Res7 UnQ_Prop_CurrentRange_min="0.1000000014901161" UnQ_Prop_CurrentRange_max="10.0"
              UnQ_Prop_MaxRange_min="0.1000000014901161" UnQ_Prop_MaxRange_max="10.0"
              units="" QIndex="0" pitch_QIndex="1" value="2.0">
          <Automator/>
        </Res7>
        <Drive7 UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
                UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
                QIndex="0" pitch_QIndex="1" value="0.5">
          <Automator/>
        </Drive7>
        <Slope7 UnQ_Prop_CurrentRange_min="12.0" UnQ_Prop_CurrentRange_max="96.0"
                UnQ_Prop_MaxRange_min="12.0" UnQ_Prop_MaxRange_max="96.0" units="dB/Oct"
                QIndex="0" pitch_QIndex="1" value="12.0">
          <Automator/>
        </Slope7>
        <Freq8 UnQ_Prop_CurrentRange_min="20.0" UnQ_Prop_CurrentRange_max="20000.0"
               UnQ_Prop_MaxRange_min="20.0" UnQ_Prop_MaxRange_max="20000.0"
               units="Hz" QIndex="0" pitch_QIndex="1" value="800.0">
          <Automator/>
        </Freq8>
        <Res8 UnQ_Prop_CurrentRange_min="0.1000000014901161" UnQ_Prop_CurrentRange_max="10.0"
              UnQ_Prop_MaxRange_min="0.1000000014901161" UnQ_Prop_MaxRange_max="10.0"
              units="" QIndex="0" pitch_QIndex="1" value="2.0">
          <Automator/>
        </Res8>
        <Drive8 UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
                UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
                QIndex="0" pitch_QIndex="1" value="0.5">
          <Automator/>
        </Drive8>
        <Slope8 UnQ_Prop_CurrentRange_min="12.0" UnQ_Prop_CurrentRange_max="96.0"
                UnQ_Prop_MaxRange_min="12.0" UnQ_Prop_MaxRange_max="96.0" units="dB/Oct"
                QIndex="0" pitch_QIndex="1" value="12.0">
          <Automator/>
        </Slope8>
        <Freq9 UnQ_Prop_CurrentRange_min="20.0" UnQ_Prop_CurrentRange_max="20000.0"
               UnQ_Prop_MaxRange_min="20.0" UnQ_Prop_MaxRange_max="20000.0"
               units="Hz" QIndex="0" pitch_QIndex="1" value="800.0">
          <Automator/>
        </Freq9>
        <Res9 UnQ_Prop_CurrentRange_min="0.1000000014901161" UnQ_Prop_CurrentRange_max="10.0"
              UnQ_Prop_MaxRange_min="0.1000000014901161" UnQ_Prop_MaxRange_max="10.0"
              units="" QIndex="0" pitch_QIndex="1" value="2.0">
          <Automator/>
        </Res9>
        <Drive9 UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
                UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
                QIndex="0" pitch_QIndex="1" value="0.5">
          <Automator/>
        </Drive9>
        <Slope9 UnQ_Prop_CurrentRange_min="12.0" UnQ_Prop_CurrentRange_max="96.0"
                UnQ_Prop_MaxRange_min="12.0" UnQ_Prop_MaxRange_max="96.0" units="dB/Oct"
                QIndex="0" pitch_QIndex="1" value="12.0">
          <Automator/>
        </Slope9>
        <Freq10 UnQ_Prop_CurrentRange_min="20.0" UnQ_Prop_CurrentRange_max="20000.0"
                UnQ_Prop_MaxRange_min="20.0" UnQ_Prop_MaxRange_max="20000.0"
                units="Hz" QIndex="0" pitch_QIndex="1" value="800.0">
          <Automator/>
        </Freq10>
        <Res10 UnQ_Prop_CurrentRange_min="0.1000000014901161" UnQ_Prop_CurrentRange_max="10.0"
               UnQ_Prop_MaxRange_min="0.1000000014901161" UnQ_Prop_MaxRange_max="10.0"
               units="" QIndex="0" pitch_QIndex="1" value="2.0">
          <Automator/>
        </Res10>
        <Drive10 UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
                 UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
                 QIndex="0" pitch_QIndex="1" value="0.5">
          <Automator/>
        </Drive10>
        <Slope10 UnQ_Prop_CurrentRange_min="12.0" UnQ_Prop_CurrentRange_max="96.0"
                 UnQ_Prop_MaxRange_min="12.0" UnQ_Prop_MaxRange_max="96.0" units="dB/Oct"
                 QIndex="0" pitch_QIndex="1" value="12.0">
          <Automator/>
        </Slope10>
        <intPlugEnabled UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
                        UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
                        QIndex="0" pitch_QIndex="1" value="0.0">
          <Automator/>
        </intPlugEnabled>
      </DetectorEQ>
    </Compressor>
    <MultiBandEQ numOfMods="1" numOfMetaMods="0" numOfMidiMods="0">
      <intPlugEnabled UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
                      UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
                      QIndex="0" pitch_QIndex="1" value="1.0">
        <Automator/>
      </intPlugEnabled>
      <Mix UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
           UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" units="%"
           QIndex="0" pitch_QIndex="1" value="100.0">
        <Automator/>
      </Mix>
      <Low UnQ_Prop_CurrentRange_min="-80.0" UnQ_Prop_CurrentRange_max="6.0"
           UnQ_Prop_MaxRange_min="-80.0" UnQ_Prop_MaxRange_max="6.0" units="dB"
           QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Low>
      <Mid UnQ_Prop_CurrentRange_min="-80.0" UnQ_Prop_CurrentRange_max="6.0"
           UnQ_Prop_MaxRange_min="-80.0" UnQ_Prop_MaxRange_max="6.0" units="dB"
           QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Mid>
      <MidHi UnQ_Prop_CurrentRange_min="-80.0" UnQ_Prop_CurrentRange_max="6.0"
             UnQ_Prop_MaxRange_min="-80.0" UnQ_Prop_MaxRange_max="6.0" units="dB"
             QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </MidHi>
      <Hi UnQ_Prop_CurrentRange_min="-80.0" UnQ_Prop_CurrentRange_max="6.0"
          UnQ_Prop_MaxRange_min="-80.0" UnQ_Prop_MaxRange_max="6.0" units="dB"
          QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Hi>
      <FreqLo UnQ_Prop_CurrentRange_min="20.0" UnQ_Prop_CurrentRange_max="20000.0"
              UnQ_Prop_MaxRange_min="20.0" UnQ_Prop_MaxRange_max="20000.0"
              units="Hz" QIndex="0" pitch_QIndex="1" value="200.0">
        <Automator/>
      </FreqLo>
      <FreqHi UnQ_Prop_CurrentRange_min="20.0" UnQ_Prop_CurrentRange_max="20000.0"
              UnQ_Prop_MaxRange_min="20.0" UnQ_Prop_MaxRange_max="20000.0"
              units="Hz" QIndex="0" pitch_QIndex="1" value="8000.0">
        <Automator/>
      </FreqHi>
      <inNode>
        <Volume UnQ_Prop_CurrentRange_min="-80.0" UnQ_Prop_CurrentRange_max="6.0"
                UnQ_Prop_MaxRange_min="-80.0" UnQ_Prop_MaxRange_max="6.0" units="dB"
                QIndex="0" pitch_QIndex="1" value="0.0">
          <Automator/>
        </Volume>
        <Pan UnQ_Prop_CurrentRange_min="-100.0" UnQ_Prop_CurrentRange_max="100.0"
             UnQ_Prop_MaxRange_min="-100.0" UnQ_Prop_MaxRange_max="100.0"
             units="%" QIndex="0" pitch_QIndex="1" value="0.0">
          <Automator/>
        </Pan>
        <Mute UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
              UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
              QIndex="0" pitch_QIndex="1" value="0.0">
          <Automator/>
        </Mute>
        <Solo UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
              UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
              QIndex="0" pitch_QIndex="1" value="0.0">
          <Automator/>
        </Solo>
      </inNode>
      <outNode>
        <Volume UnQ_Prop_CurrentRange_min="-80.0" UnQ_Prop_CurrentRange_max="6.0"
                UnQ_Prop_MaxRange_min="-80.0" UnQ_Prop_MaxRange_max="6.0" units="dB"
                QIndex="0" pitch_QIndex="1" value="0.0">
          <Automator/>
        </Volume>
        <Pan UnQ_Prop_CurrentRange_min="-100.0" UnQ_Prop_CurrentRange_max="100.0"
             UnQ_Prop_MaxRange_min="-100.0" UnQ_Prop_MaxRange_max="100.0"
             units="%" QIndex="0" pitch_QIndex="1" value="0.0">
          <Automator/>
        </Pan>
        <Mute UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
              UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
              QIndex="0" pitch_QIndex="1" value="0.0">
          <Automator/>
        </Mute>
        <Solo UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
              UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" units=""
              QIndex="0" pitch_QIndex="1" value="0.0">
          <Automator/>
        </Solo>
      </outNode>
      <mod0 modType="0"/>
    </MultiBandEQ>
  </Fervane5>
</Preset>
