// Runs registration scripts: the registry scripts of COM servers, carried as
// resources of type "REGISTRY".
//
//   HKCR
//   {
//     NoRemove CLSID                          kept: never deleted
//     {
//       ForceRemove {...} = s 'Name'          replaced: deleted with all below before it is written
//       {
//         InprocServer32 = s '%MODULE%'       %NAME% is a replacement
//         {
//           val ThreadingModel = s 'Apartment'
//         }
//       }
//     }
//   }
//
// Registering creates the keys and writes the values. Unregistering deletes
// replaced keys whole and every other key once nothing is left below it; kept
// keys stay.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

class CRegScript {
 public:
  // Names are matched without regard to case.
  void AddReplacement(const std::wstring& name, const std::wstring& value);

  HRESULT RunResource(HINSTANCE hInstance, UINT nResourceId, bool bRegister) const;
  HRESULT Run(const std::wstring& script, bool bRegister) const;

 private:
  std::vector<std::pair<std::wstring, std::wstring>> m_replacements;
};
